#include "main_window.h"

#include "neck_geometry.h"
#include "neck_widget.h"
#include "output_scale.h"
#include "text_colour.h"
#include "window_frame.h"

#include "icons/fretla.xpm" // 32 x 32 pixels, 16 colours at most

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cmath>

using namespace neck;

namespace {

// The face the cells are designed for. Where it is missing, the first
// installed proportional Japanese gothic stands in; fontconfig's own choice
// would be a Latin face.
const QString kCellFace = QStringLiteral("ＭＳ Ｐゴシック");
constexpr int kCellPointSize = 9;
constexpr int kLabelPointSize = 9;

constexpr std::array<const char *, kTunings.size()> kTuningActionNames{"mnuNormal", "mnuOpenA", "mnuOpenG"};
constexpr std::array<const char *, kNaturalNotes.size()> kNoteActionNames{"mnuC", "mnuD", "mnuE", "mnuF",
                                                                          "mnuG", "mnuA", "mnuB"};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The UI font at about 9 points, a little smaller where a face is too wide
// for the text to fit its cell, as "C#" left of the nut may be. Widths grow
// in proportion to the size, so measuring once at 9 points gives the size;
// rounding it down to a half point leaves room for hinting.
QFont fittingFont(QFont font, const QString &text, int width)
{
    constexpr qreal kStep = 0.5;
    constexpr qreal kSmallest = 6;
    font.setPointSizeF(kLabelPointSize);
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    if (advance > width)
        font.setPointSizeF(std::max(kSmallest, std::floor(kLabelPointSize * width / advance / kStep) * kStep));
    return font;
}

// A label over the neck that draws nothing while it is empty, as most of
// the cells are: a repaint of the neck then costs only the texts shown. A
// letter over an inlay dot may get a rim of another colour around its ink.
class NeckLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setRim(const QColor &colour, int width)
    {
        if (colour == m_rimColour && width == m_rimWidth)
            return;
        m_rimColour = colour;
        m_rimWidth = width;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (text().isEmpty())
            return;
        if (m_rimColour.isValid())
            drawRim();
        QLabel::paintEvent(event);
    }

private:
    // The text drawn in the rim's colour once to each side and corner.
    void drawRim()
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(m_rimColour);
        for (int dy = -m_rimWidth; dy <= m_rimWidth; dy += m_rimWidth) {
            for (int dx = -m_rimWidth; dx <= m_rimWidth; dx += m_rimWidth) {
                if (dx != 0 || dy != 0)
                    painter.drawText(contentsRect().translated(dx, dy), static_cast<int>(alignment()), text());
            }
        }
    }

    QColor m_rimColour;
    int m_rimWidth = 0;
};

NeckLabel *createLabel(QWidget *parent, const QString &name, const QRect &geometry, Qt::Alignment alignment,
                       const QFont &font)
{
    auto *label = new NeckLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    label->setFont(font);
    return label;
}

// A screen reader reads a cell's text, its letter, as its name; the
// description says where on the neck that letter lies.
void describePlaces(const std::array<std::array<QLabel *, kPositionCount>, kStringCount> &cells)
{
    for (int string = 1; string <= kStringCount; ++string) {
        const auto &row = cells[static_cast<std::size_t>(string - 1)];
        row[kOpenPosition]->setAccessibleDescription(QStringLiteral("%1弦 開放").arg(string));
        for (int fret = 1; fret <= kFretCount; ++fret)
            row[static_cast<std::size_t>(fret)]->setAccessibleDescription(
                QStringLiteral("%1弦 %2フレット").arg(string).arg(fret));
    }
}

} // namespace

Form1::Form1(QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                      | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    m_neck = new NeckWidget(this);
    setCentralWidget(m_neck);
    createActions();
    createMenus();
    setWindowTitle(fromUtf8(kProgramName));
    // Nothing in the window follows its size, so it has only one size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();

    // The window manager frames a window by its size hints, which are final
    // now; it answers while the cells are being made.
    const FrameExtentsQuery frameQuery(this);
    createCells();
    describePlaces(m_cells);
    setWindowIcon(QIcon(QPixmap(fretla_xpm)));

    m_board.setListener(this);
    load(frameQuery);
    followOutputChanges(this);
}

void Form1::createCells()
{
    // With no Japanese gothic at all, the bold user-interface face.
    QFont::insertSubstitutions(kCellFace,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                                QStringLiteral("Noto Sans CJK JP"), QFontInfo(font()).family()});
    const QFont cellFont(kCellFace, kCellPointSize, QFont::Bold);
    QFont labelFont = font();
    labelFont.setPointSizeF(kLabelPointSize);

    const int dpi = m_neck->dotsPerInch();
    for (int string = 1; string <= kStringCount; ++string) {
        const int top = kRowTop[static_cast<std::size_t>(string - 1)];
        auto &row = m_cells[static_cast<std::size_t>(string - 1)];
        const auto name = [string](int position) { return QStringLiteral("Label%1(%2)").arg(string).arg(position); };
        row[kOpenPosition]
            = createLabel(m_neck, name(kOpenPosition), toPixels(kOpenCellLeft, top, kOpenCellWidth, kCellHeight, dpi),
                          Qt::AlignRight | Qt::AlignTop, labelFont);
        for (int fret = 1; fret <= kFretCount; ++fret) {
            row[static_cast<std::size_t>(fret)] = createLabel(
                m_neck, name(fret),
                toPixels(kFretCellLeft[static_cast<std::size_t>(fret - 1)], top, kFretCellWidth, kCellHeight, dpi),
                Qt::AlignLeft | Qt::AlignTop, cellFont);
        }
    }

    for (int fret = 1; fret <= kFretCount; ++fret) {
        const int width = fret < 10 ? kOneDigitWidth : kTwoDigitWidth;
        QLabel *number = createLabel(
            m_neck, QStringLiteral("Label7(%1)").arg(fret - 1),
            toPixels(kFretNumberLeft[static_cast<std::size_t>(fret - 1)], kFretNumberTop, width, kCellHeight, dpi),
            Qt::AlignLeft | Qt::AlignTop, labelFont);
        number->setText(QString::number(fret));
    }
    colourTexts();
}

// The background and the wood keep their light colours in every scheme, so
// the texts on them keep the scheme's text colour only where it reads there.
// The dots take the scheme's window colour: where that is as dark as the
// letters, a letter over a dot keeps a rim of wood around it.
// The window's own palette is the scheme's; on a change it is new before the
// neck's is.
void Form1::colourTexts()
{
    const QColor schemeText = palette().color(QPalette::WindowText);
    QPalette onBackground = m_neck->palette();
    onBackground.setColor(QPalette::WindowText, ink::readableOn(kBackground, schemeText));
    m_neck->setPalette(onBackground);
    QPalette onWood = onBackground;
    const QColor letters = ink::readableOn(kNeckFill, schemeText);
    onWood.setColor(QPalette::WindowText, letters);
    const bool rimmed = ink::contrastRatio(letters, NeckWidget::dotColour(palette())) < ink::kSmallTextContrast;
    const int rimWidth = lineWidth(kLinePixels, m_neck->dotsPerInch());
    for (const auto &row : m_cells) {
        for (int fret = 1; fret <= kFretCount; ++fret) {
            auto *cell = static_cast<NeckLabel *>(row[static_cast<std::size_t>(fret)]); // all made by createLabel
            cell->setPalette(onWood);
            cell->setRim(rimmed && m_neck->overlapsDot(cell->geometry()) ? kNeckFill : QColor(), rimWidth);
        }
    }
}

void Form1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && m_cells[0][0] != nullptr) // once the cells exist
        colourTexts();
    QMainWindow::changeEvent(event);
}

void Form1::createActions()
{
    m_clearAction = new QAction(QStringLiteral("クリア"), this);
    m_clearAction->setObjectName(QStringLiteral("mnuClear"));
    connect(m_clearAction, &QAction::triggered, this, &Form1::clearClicked);

    m_endAction = new QAction(QStringLiteral("終了"), this);
    m_endAction->setObjectName(QStringLiteral("mnuEnd"));
    connect(m_endAction, &QAction::triggered, this, &Form1::endClicked);

    // Exclusive: clicking the checked item leaves it checked.
    m_tuningGroup = new QActionGroup(this);
    for (std::size_t i = 0; i < kTunings.size(); ++i) {
        const Tuning tuning = kTunings[i];
        QAction *action = m_tuningGroup->addAction(fromUtf8(TuningCaption(tuning)));
        action->setObjectName(QString::fromLatin1(kTuningActionNames[i]));
        action->setCheckable(true);
        action->setChecked(tuning == m_board.currentTuning());
        connect(action, &QAction::triggered, this, [this, tuning] { tuningClicked(tuning); });
        m_tuningActions[i] = action;
    }

    for (std::size_t i = 0; i < kNaturalNotes.size(); ++i) {
        const NaturalNote note = kNaturalNotes[i];
        QAction *action = new QAction(fromUtf8(LetterOf(note)), this);
        action->setObjectName(QString::fromLatin1(kNoteActionNames[i]));
        connect(action, &QAction::triggered, this, [this, note] { noteClicked(note); });
        m_noteActions[i] = action;
    }
}

void Form1::createMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("ファイル"));
    fileMenu->setObjectName(QStringLiteral("mnuFile"));
    fileMenu->addAction(m_clearAction);
    fileMenu->addAction(m_endAction);

    QMenu *tuneMenu = menuBar()->addMenu(QStringLiteral("チューニング"));
    tuneMenu->setObjectName(QStringLiteral("mnuTune"));
    tuneMenu->addActions(m_tuningGroup->actions());

    QMenu *noteMenu = menuBar()->addMenu(QStringLiteral("ノート"));
    noteMenu->setObjectName(QStringLiteral("mnuNote"));
    for (QAction *action : m_noteActions)
        noteMenu->addAction(action);

    // The captions have no access keys, so F10 is the keyboard's way in, as
    // on most desktops: it opens the first menu, and the menu bar's own arrow
    // keys, Return and Escape do the rest.
    auto *openMenus = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(openMenus, &QShortcut::activated, this, [fileMenu, this] {
        menuBar()->setActiveAction(fileMenu->menuAction());
        fileMenu->setActiveAction(m_clearAction);
    });
}

// Runs once, before the window is first shown.
void Form1::load(const FrameExtentsQuery &frameQuery)
{
    centreOnScreen(frameQuery.margins());
    m_board.Initialise();
}

// Centres the window by its outer size (frame and menu bar included) on the
// whole screen, work area or not. A window larger than the screen is placed
// partly off it, as computed. Where the frame is not known yet, the window
// is centred by its own size and the window manager centres the frame on
// it, whatever size the frame turns out to be.
void Form1::centreOnScreen(std::optional<QMargins> knownFrame)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return; // the compositor places windows
    centreFrameWhenMapped(this, knownFrame ? FrameBeforeMap::Known : FrameBeforeMap::Unknown);
    // The window manager counts device pixels.
    const QMargins frame = knownFrame.value_or(QMargins()) / devicePixelRatioF();
    const QSize outer = size().grownBy(frame);
    const QRect screenArea = screen()->geometry();
    const float top = (static_cast<float>(screenArea.height()) - static_cast<float>(outer.height())) / 2.0F;
    const float left = (static_cast<float>(screenArea.width()) - static_cast<float>(outer.width())) / 2.0F;
    const QPoint frameTopLeft
        = screenArea.topLeft() + QPoint(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)));
    if (testAttribute(Qt::WA_WState_Created))
        move(frameTopLeft + QPoint(frame.left(), frame.top())); // the window is known: place its client area
    else
        move(frameTopLeft); // placed frame and all once it is created
}

void Form1::noteClicked(NaturalNote note)
{
    m_board.MarkNote(note);
}

void Form1::tuningClicked(Tuning tuning)
{
    m_board.SelectTuning(tuning);
}

void Form1::clearClicked()
{
    Clear();
}

void Form1::endClicked()
{
    close();
}

void Form1::Clear()
{
    m_board.Clear();
}

void Form1::cellChanged(int string, int position, std::string_view text)
{
    QLabel *cell = m_cells[static_cast<std::size_t>(string - 1)][static_cast<std::size_t>(position)];
    const QString shown = fromUtf8(text);
    if (position == kOpenPosition) {
        // A name too wide for its cell in the window's font gets a smaller
        // size of it, only while it is shown.
        const QFont fitting = fittingFont(font(), shown, cell->width());
        if (cell->font() != fitting)
            cell->setFont(fitting);
    }
    cell->setText(shown);
}

void Form1::titleChanged(std::string_view title)
{
    setWindowTitle(fromUtf8(title));
}

void Form1::tuningChanged(Tuning tuning)
{
    m_tuningActions[static_cast<std::size_t>(tuning)]->setChecked(true);
}

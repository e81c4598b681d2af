#include "neck_widget.h"

#include "neck_geometry.h"
#include "neck_label.h"
#include "text_colour.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>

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

template<class Label>
Label *createLabel(QWidget *parent, const QString &name, const QRect &geometry, Qt::Alignment alignment,
                   const QFont &font)
{
    auto *label = new Label(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    label->setFont(font);
    return label;
}

// The fret numbers are Label7(0) to Label7(11), below the six strings' cells.
constexpr int kFretNumberRow = kStringCount + 1;

// "Label<row>(<index>)", as Qt's own arg() would make it at several times the
// cost, for each of the 90 labels at start.
QString labelName(int row, int index)
{
    return QStringLiteral("Label") + QString::number(row) + QLatin1Char('(') + QString::number(index)
        + QLatin1Char(')');
}

// The strips of the given width along the box's inside edges.
QRegion frame(const QRect &box, int width)
{
    return QRegion(box).subtracted(QRegion(box.adjusted(width, width, -width, -width)));
}

} // namespace

NeckWidget::NeckWidget(QWidget *parent) : QWidget(parent), m_dotsPerInch(logicalDpiY()), m_reading(*this)
{
    setFixedSize(toPixels(kClientWidth), toPixels(kClientHeight));
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);
    setAutoFillBackground(true);
    // The only thing in the window that takes the focus, so that a screen
    // reader has the neck to read; it shows it only to the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("ネック"));
}

NeckCell *NeckWidget::cell(int string, int position) const
{
    return m_cells.at(static_cast<std::size_t>(string - 1)).at(static_cast<std::size_t>(position));
}

void NeckWidget::createLabels()
{
    // With no Japanese gothic at all, the bold user-interface face.
    QFont::insertSubstitutions(kCellFace,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                                QStringLiteral("Noto Sans CJK JP"), QFontInfo(font()).family()});
    const QFont cellFont(kCellFace, kCellPointSize, QFont::Bold);
    QFont labelFont = font();
    labelFont.setPointSizeF(kLabelPointSize);
    colourLetters();

    for (std::size_t row = 0; row < m_cells.size(); ++row) {
        const int string = static_cast<int>(row) + 1;
        const int top = kRowTop[row];
        const auto place = [this, string, top](int position, Qt::Alignment alignment, const QFont &font) {
            const CellColumns columns = cellColumns(position);
            auto *label = createLabel<NeckCell>(
                this, labelName(string, position),
                neck::toPixels(columns.left, top, columns.width, kCellHeight, m_dotsPerInch), alignment, font);
            label->setPlace(string, position);
            return label;
        };
        m_cells[row][kOpenPosition] = place(kOpenPosition, Qt::AlignRight | Qt::AlignTop, labelFont);
        for (std::size_t fret = 1; fret <= kFretCount; ++fret)
            m_cells[row][fret] = place(static_cast<int>(fret), Qt::AlignLeft | Qt::AlignTop, cellFont);
    }

    for (int fret = 1; fret <= kFretCount; ++fret) {
        const int width = fret < 10 ? kOneDigitWidth : kTwoDigitWidth;
        NeckLabel *number = createLabel<NeckLabel>(this, labelName(kFretNumberRow, fret - 1),
                                                   neck::toPixels(kFretNumberLeft[static_cast<std::size_t>(fret - 1)],
                                                                  kFretNumberTop, width, kCellHeight, m_dotsPerInch),
                                                   Qt::AlignLeft | Qt::AlignTop, labelFont);
        number->setText(QString::number(fret));
        m_fretNumbers.at(static_cast<std::size_t>(fret - 1)) = number;
    }
    colourBesideWood();
    // The window's palette is the desktop scheme's; the keys and buttons
    // pressed anywhere in the program, its menus too, decide the focus mark.
    qApp->installEventFilter(this);
}

void NeckWidget::setCellText(int string, int position, const QString &text)
{
    NeckCell *shown = cell(string, position);
    if (position == kOpenPosition) {
        // A name too wide for its cell in the window's font gets a smaller
        // size of it, only while it is shown.
        const QFont fitting = fittingFont(font(), text, shown->width());
        if (shown->font() != fitting)
            shown->setFont(fitting);
    }
    shown->setText(text);
    m_reading.cellsChanged();
}

// None before the cells are made.
QString NeckWidget::cellText(int string, int position) const
{
    const NeckCell *shown = cell(string, position);
    return shown != nullptr ? shown->text() : QString();
}

// The background and the wood keep their light colours in every scheme, so
// the texts on them keep the scheme's text colour only where it reads there.
// The dots take the scheme's window colour: where that is as dark as the
// letters, a letter over a dot keeps a rim of wood around it.
// The window's own palette is the scheme's; on a change it is new before the
// neck's is.
void NeckWidget::colourTexts()
{
    colourLetters();
    colourBesideWood();
}

// The 72 letters on the wood take the neck's own text colour, and only the 18
// texts beside the wood have one of their own: a palette set on a label costs
// as much again as the label itself, and one set on the neck before the
// labels are made reaches them for nothing.
void NeckWidget::colourLetters()
{
    QPalette onWood = palette();
    onWood.setColor(QPalette::WindowText,
                    textColour::readableOn(kNeckFill, window()->palette().color(QPalette::WindowText)));
    setPalette(onWood);
}

void NeckWidget::colourBesideWood()
{
    const QPalette &scheme = window()->palette();
    QPalette onBackground = palette();
    onBackground.setColor(QPalette::WindowText,
                          textColour::readableOn(kBackground, scheme.color(QPalette::WindowText)));
    for (int string = 1; string <= kStringCount; ++string)
        cell(string, kOpenPosition)->setPalette(onBackground);
    for (NeckLabel *number : m_fretNumbers)
        number->setPalette(onBackground);
    const QColor letters = palette().color(QPalette::WindowText);
    const bool rimmed = textColour::contrastRatio(letters, dotColour(scheme)) < textColour::kSmallTextContrast;
    const int rimWidth = lineWidth(kLinePixels, m_dotsPerInch);
    for (int string = 1; string <= kStringCount; ++string) {
        for (int fret = 1; fret <= kFretCount; ++fret) {
            NeckCell *letter = cell(string, fret);
            letter->setRim(rimmed && overlapsDot(letter->geometry()) ? kNeckFill : QColor(), rimWidth);
        }
    }
}

bool NeckWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::PaletteChange)
        colourTexts();
    followInput(watched, event);
    return QWidget::eventFilter(watched, event);
}

// A key held with Ctrl, Alt or Meta is the desktop's, as in moving a window
// with Alt and the mouse, not a move about the window. A key shows the mark
// once the focus moves, or on Home; a button hides it at once. The focus has
// moved by the time either of the widgets it moves between is told.
void NeckWidget::followInput(const QObject *watched, const QEvent *event)
{
    constexpr Qt::KeyboardModifiers kDesktopModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!(static_cast<const QKeyEvent *>(event)->modifiers() & kDesktopModifiers))
            m_keyPressedLast = true;
        break;
    case QEvent::MouseButtonPress:
        if (m_keyPressedLast) {
            m_keyPressedLast = false;
            placeFocusMark();
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == this || watched->parent() == this)
            placeFocusMark();
        break;
    default: break;
    }
}

QRect NeckWidget::areaOf(const std::vector<BoardReading::Place> &places) const
{
    QRect area;
    for (const BoardReading::Place &place : places)
        area |= cell(place.string, place.position)->geometry();
    return area;
}

void NeckWidget::readAfterCommand(Change change, const QString &letter)
{
    const QString before = m_reading.endChange(change, letter);
    // The caret's move is told by the focus that follows: Orca takes a
    // caret moved in the neck for the neck's focus, silently, and would
    // then leave the focus itself unsaid.
    QAccessibleTextUpdateEvent changed(this, 0, before, m_reading.text());
    QAccessible::updateAccessibility(&changed);
    tellFocus();
}

// The reader is told of the focus once no menu is open; where the neck has
// it already, told again.
void NeckWidget::tellFocus()
{
    if (!hasFocus()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    QAccessibleEvent focus(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

// From a cell or the neck itself; told once the focus is there.
void NeckWidget::readWhole()
{
    m_reading.setWholeRead(true);
    tellFocus();
}

// Taking or losing the focus repaints at most its mark; Qt's own handlers
// would repaint the whole neck.
void NeckWidget::focusInEvent(QFocusEvent *event)
{
    event->accept();
}

void NeckWidget::focusOutEvent(QFocusEvent *event)
{
    m_reading.setWholeRead(false);
    event->accept();
}

void NeckWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up: readCellBeside(-1, 0); break;
    case Qt::Key_Down: readCellBeside(1, 0); break;
    case Qt::Key_Left: readCellBeside(0, -1); break;
    case Qt::Key_Right: readCellBeside(0, 1); break;
    case Qt::Key_Home:
        readWhole();
        placeFocusMark(); // also where the neck had the focus already
        break;
    case Qt::Key_Escape:
        if (hasFocus()) {
            QWidget::keyPressEvent(event);
            return;
        }
        leaveCell();
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// From a cell back to the neck, as its line at the caret reads it.
void NeckWidget::leaveCell()
{
    setFocus(Qt::OtherFocusReason);
}

// From the neck itself the first step is to the first string's open name.
void NeckWidget::readCellBeside(int stringStep, int positionStep)
{
    const NeckCell *from = focusedCell();
    if (from == nullptr) {
        cell(1, kOpenPosition)->setFocus(Qt::OtherFocusReason);
        return;
    }
    cell(std::clamp(from->string() + stringStep, 1, kStringCount),
         std::clamp(from->position() + positionStep, kOpenPosition, kFretCount))
        ->setFocus(Qt::OtherFocusReason);
}

NeckCell *NeckWidget::focusedCell() const
{
    auto *focused = qobject_cast<NeckCell *>(QApplication::focusWidget());
    return focused != nullptr && focused->parentWidget() == this ? focused : nullptr;
}

int NeckWidget::toPixels(int twips) const
{
    return neck::toPixels(twips, m_dotsPerInch);
}

QColor NeckWidget::dotColour(const QPalette &scheme)
{
    return scheme.color(QPalette::Base);
}

QRect NeckWidget::dotBox(std::size_t dot) const
{
    return neck::toPixels(kDots[dot].left, kDots[dot].top, kDotDiameter, kDotDiameter, m_dotsPerInch);
}

bool NeckWidget::overlapsDot(const QRect &area) const
{
    for (std::size_t dot = 0; dot < kDots.size(); ++dot) {
        if (dotBox(dot).intersects(area))
            return true;
    }
    return false;
}

// Straight lines are filled pixel rectangles, so a line covers whole pixel
// columns or rows at any scale, never two blurred halves. The nut and frets
// run from the top to the bottom of the neck, the strings along its length.
void NeckWidget::fillVerticalLine(QPainter &painter, int x, const QColor &colour) const
{
    const int top = toPixels(kFretLineTop);
    painter.fillRect(QRect(toPixels(x), top, lineWidth(kLinePixels, m_dotsPerInch), toPixels(kFretLineBottom) - top),
                     colour);
}

void NeckWidget::fillHorizontalLine(QPainter &painter, int y, int widthPixels, const QColor &colour) const
{
    const int left = toPixels(kStringLeft);
    painter.fillRect(QRect(left, toPixels(y), toPixels(kStringRight) - left, lineWidth(widthPixels, m_dotsPerInch)),
                     colour);
}

void NeckWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawNeck(painter);
    drawNut(painter);
    drawFrets(painter);
    drawDots(painter);
    drawStrings(painter);
    drawFocusMark(painter);
}

void NeckWidget::drawNeck(QPainter &painter) const
{
    const QRect wood = neck::toPixels(kNeckLeft, kNeckTop, kNeckWidth, kNeckHeight, m_dotsPerInch);
    const int border = lineWidth(kLinePixels, m_dotsPerInch);
    painter.fillRect(wood, kNeckBorder);
    painter.fillRect(wood.adjusted(border, border, -border, -border), kNeckFill);
}

void NeckWidget::drawNut(QPainter &painter) const
{
    fillVerticalLine(painter, kNutX, kNut);
}

void NeckWidget::drawFrets(QPainter &painter) const
{
    for (int x : kFretX)
        fillVerticalLine(painter, x, kFret);
}

void NeckWidget::drawDots(QPainter &painter) const
{
    const QColor colour = dotColour(palette());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(colour);
    // The pen straddles the outline, so the outline sits half a pixel inside
    // the bounding box and the filled circle covers the box exactly.
    constexpr double kInset = 0.5;
    for (std::size_t dot = 0; dot < kDots.size(); ++dot)
        painter.drawEllipse(QRectF(dotBox(dot)).adjusted(kInset, kInset, -kInset, -kInset));
    painter.restore();
}

void NeckWidget::drawStrings(QPainter &painter) const
{
    for (int string = 1; string <= kStringCount; ++string) {
        fillHorizontalLine(painter, kStringY[static_cast<std::size_t>(string - 1)], stringWidthPixels(string), kString);
    }
}

void NeckWidget::placeFocusMark()
{
    const QRect box = m_keyPressedLast ? focusMarkBox() : QRect();
    if (box == m_focusMark)
        return;
    update(focusMarkArea(m_focusMark) + focusMarkArea(box));
    m_focusMark = box;
}

// Where the focus is on the neck, the neck itself or one of its cells; none
// elsewhere.
QRect NeckWidget::focusMarkBox() const
{
    if (hasFocus())
        return neck::toPixels(kNeckMarkInset, kNeckMarkInset, kClientWidth - 2 * kNeckMarkInset,
                              kClientHeight - 2 * kNeckMarkInset, m_dotsPerInch);
    const NeckCell *focused = focusedCell();
    if (focused == nullptr)
        return {};
    const CellColumns columns = cellColumns(focused->position());
    return neck::toPixels(columns.left - kCellMarkOutside,
                          kRowTop[static_cast<std::size_t>(focused->string() - 1)] - kCellMarkOutside,
                          columns.width + 2 * kCellMarkOutside, kCellMarkOutside + kCellMarkBottom, m_dotsPerInch);
}

// The mark and the rim it may have.
QRegion NeckWidget::focusMarkArea(const QRect &box) const
{
    if (box.isEmpty())
        return {};
    const int rim = lineWidth(kLinePixels, m_dotsPerInch);
    return frame(box.adjusted(-rim, -rim, rim, rim), lineWidth(kFocusMarkPixels, m_dotsPerInch) + 2 * rim);
}

// Over the strings, under the texts, which keep clear of it. Over a dot of
// the scheme's colour as dark as the mark, the mark has a rim of wood, as the
// letters do.
void NeckWidget::drawFocusMark(QPainter &painter) const
{
    if (m_focusMark.isEmpty())
        return;
    if (textColour::contrastRatio(kFocusMark, dotColour(palette())) < textColour::kFocusMarkContrast) {
        QRegion dots;
        for (std::size_t dot = 0; dot < kDots.size(); ++dot)
            dots += dotBox(dot);
        for (const QRect &rim : focusMarkArea(m_focusMark).intersected(dots))
            painter.fillRect(rim, kNeckFill);
    }
    for (const QRect &strip : frame(m_focusMark, lineWidth(kFocusMarkPixels, m_dotsPerInch)))
        painter.fillRect(strip, kFocusMark);
}

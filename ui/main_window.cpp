#include "main_window.h"

#include "board_reading.h"
#include "display_server.h"
#include "neck_accessibility.h"
#include "neck_widget.h"
#include "wayland/output_scale.h"
#include "window_placement.h"

#include "icons/fretla.xpm" // 32 x 32 pixels, 16 colours at most

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QShortcut>

#include <string_view>

namespace {

// The caption the window is defined with, until the board gives it a title.
constexpr std::string_view kProgramName = "Fretla";

constexpr std::array<const char *, kTunings.size()> kTuningActionNames{"mnuNormal", "mnuOpenA", "mnuOpenG"};
constexpr std::array<const char *, kNaturalNotes.size()> kNoteActionNames{"mnuC", "mnuD", "mnuE", "mnuF",
                                                                          "mnuG", "mnuA", "mnuB"};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

Form1::Form1(QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                      | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    installAccessibility();
    m_neck = new NeckWidget(this);
    setCentralWidget(m_neck);
    createActions();
    createMenus();
    setWindowTitle(fromUtf8(kProgramName));
    setAccessibleName(BoardReading::spoken(windowTitle()));
    // Nothing in the window follows its size, so it has only one size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();

    // The window manager frames a window by its size hints, which are final
    // now; it answers while the cells are being made and the window shown.
    const DisplayServer server = openedDisplayServer();
    auto *placement = new WindowPlacement(this, server);
    m_neck->createLabels();
    setWindowIcon(QIcon(QPixmap(fretla_xpm)));

    m_board.setListener(this);
    m_neck->setTuningName(fromUtf8(tuningCaption(m_board.currentTuning())));
    load(*placement);
    if (server == DisplayServer::Wayland)
        wayland::followOutputChanges(this);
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
        QAction *action = m_tuningGroup->addAction(fromUtf8(tuningCaption(tuning)));
        action->setObjectName(QString::fromLatin1(kTuningActionNames[i]));
        action->setCheckable(true);
        action->setChecked(tuning == m_board.currentTuning());
        connect(action, &QAction::triggered, this, [this, tuning] { tuningClicked(tuning); });
        m_tuningActions[i] = action;
    }

    for (std::size_t i = 0; i < kNaturalNotes.size(); ++i) {
        const NaturalNote note = kNaturalNotes[i];
        QAction *action = new QAction(fromUtf8(letterOf(note)), this);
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

    // Filled before the menu bar shows it, so that a screen reader finds it
    // a choice of one from the start.
    auto *tuneMenu = new QMenu(QStringLiteral("チューニング"), this);
    tuneMenu->setObjectName(QStringLiteral("mnuTune"));
    tuneMenu->addActions(m_tuningGroup->actions());
    menuBar()->addMenu(tuneMenu);

    QMenu *noteMenu = menuBar()->addMenu(QStringLiteral("ノート"));
    noteMenu->setObjectName(QStringLiteral("mnuNote"));
    for (QAction *action : m_noteActions)
        noteMenu->addAction(action);

    for (QMenu *menu : {fileMenu, tuneMenu, noteMenu})
        keepReaderInMenu(menu);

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
void Form1::load(WindowPlacement &placement)
{
    placement.place();
    m_board.Initialise();
}

void Form1::noteClicked(NaturalNote note)
{
    m_neck->startChange();
    m_board.MarkNote(note);
    m_neck->readAfterCommand(NeckWidget::Change::Note, fromUtf8(letterOf(note)));
}

void Form1::tuningClicked(Tuning tuning)
{
    m_neck->startChange();
    m_board.SelectTuning(tuning);
    m_neck->readAfterCommand(NeckWidget::Change::Tuning);
}

void Form1::clearClicked()
{
    m_neck->startChange();
    Clear();
    m_neck->readAfterCommand(NeckWidget::Change::Clear);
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
    m_neck->setCellText(string, position, fromUtf8(text));
}

void Form1::titleChanged(std::string_view title)
{
    setWindowTitle(fromUtf8(title));
    setAccessibleName(BoardReading::spoken(windowTitle()));
}

void Form1::tuningChanged(Tuning tuning)
{
    m_tuningActions[static_cast<std::size_t>(tuning)]->setChecked(true);
    m_neck->setTuningName(fromUtf8(tuningCaption(tuning)));
}

// The window without a mouse: the keyboard reaches every menu item, and a
// screen reader hears where each cell lies on the neck.
#include "typed_positions.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <QtMath>

#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <array>

namespace {

// Until the window has done what the last key asked: the posted events,
// the screen reader's settled focus and the repaint all run from the event
// queue, so a few passes with nothing left to do end it.
void drain()
{
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString described(const QRect &area)
{
    return QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
}

} // namespace

class AccessTest : public WindowTestCase {
    Q_OBJECT

public:
    AccessTest() : WindowTestCase(TestWindow::Wait::Active) { }

private Q_SLOTS:
    void noShortcutsAndNoAccessKeys();
    void f10OpensTheFileMenuAtItsFirstItem();
    void keysRunItems_data();
    void keysRunItems();
    void cellsSayTheirPlace_data();
    void cellsSayTheirPlace();
    void neckReadsAsParts_data();
    void neckReadsAsParts();
    void caretExtentsLieOnTheChangedCells_data();
    void caretExtentsLieOnTheChangedCells();
    void tuningItemsAreAChoiceOfOne();
    void commandsGiveTheFocusBackToTheNeck_data();
    void commandsGiveTheFocusBackToTheNeck();
    void arrowsReadTheNeckAndChangeNothing();
    void keyboardRepaintsOnlyWhatChanged_data();
    void keyboardRepaintsOnlyWhatChanged();

private:
    // Delivered as the desktop does: to the open menu if there is one.
    void press(Qt::Key key);
};

void AccessTest::press(Qt::Key key)
{
    QWidget *popup = QApplication::activePopupWidget();
    QWindow *target = popup ? popup->windowHandle() : m_window->windowHandle();
    QTest::keyClick(target, key);
}

void AccessTest::noShortcutsAndNoAccessKeys()
{
    // Three menus and twelve items, and nothing else bound to a key.
    const QList<QAction *> actions = m_window->findChildren<QAction *>();
    QVERIFY(actions.size() >= 15);
    for (const QAction *action : actions) {
        QVERIFY2(action->shortcuts().isEmpty(), qPrintable(action->text()));
        QVERIFY2(!action->text().contains(QLatin1Char('&')), qPrintable(action->text()));
    }
}

void AccessTest::f10OpensTheFileMenuAtItsFirstItem()
{
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    press(Qt::Key_F10);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("mnuFile"));
    QVERIFY(menu->isVisible());
    QVERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("mnuClear"));
    QCOMPARE(m_window->menuBar()->activeAction(), menu->menuAction());
}

void AccessTest::keysRunItems_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QString>("runs"); // the item run, none if empty

    const Qt::Key f10 = Qt::Key_F10, down = Qt::Key_Down, enter = Qt::Key_Return, escape = Qt::Key_Escape;
    QTest::newRow("F10 Return: クリア") << QList{f10, enter} << "mnuClear";
    QTest::newRow("F10 Down Return: 終了") << QList{f10, down, enter} << "mnuEnd";
    QTest::newRow("F10 Up wraps to 終了") << QList{f10, Qt::Key_Up, enter} << "mnuEnd";
    QTest::newRow("F10 Right Down Return: オープンＡ") << QList{f10, Qt::Key_Right, down, enter} << "mnuOpenA";
    QTest::newRow("F10 Right Right, five Down: A")
        << QList{f10, Qt::Key_Right, Qt::Key_Right, down, down, down, down, down, enter} << "mnuA";
    QTest::newRow("F10 Left wraps to ノート, Up to B") << QList{f10, Qt::Key_Left, Qt::Key_Up, enter} << "mnuB";
    QTest::newRow("F10 Escape runs nothing") << QList{f10, escape} << "";
    QTest::newRow("two Escapes leave the menu bar") << QList{f10, escape, escape, enter} << "";
}

void AccessTest::keysRunItems()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QString, runs);
    QStringList run;
    const QObject listening; // ends the connections with this row
    for (QAction *action : m_window->findChildren<QAction *>())
        connect(action, &QAction::triggered, &listening, [&run, action] { run << action->objectName(); });
    for (Qt::Key key : std::as_const(keys))
        press(key);
    QCOMPARE(run, runs.isEmpty() ? QStringList() : QStringList{runs});
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void AccessTest::cellsSayTheirPlace_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name"); // after A is marked in standard tuning

    struct Heard {
        const char *label;
        const char *name;
    };
    constexpr std::array<Heard, 8> kHeard{{{"Label1(0)", "E 1げん かいほう"},
                                           {"Label1(5)", "A 1げん 5フレット"},
                                           {"Label2(10)", "A 2げん 10フレット"},
                                           {"Label5(12)", "A 5げん 12フレット"},
                                           {"Label6(1)", "6げん 1フレット"},
                                           {"Label6(0)", "E 6げん かいほう"},
                                           {"Label7(0)", "1"},
                                           {"Label7(11)", "12"}}};
    for (const Heard &heard : kHeard)
        QTest::newRow(heard.label) << QString::fromLatin1(heard.label) << QString::fromUtf8(heard.name);
}

// A cell's letter and its place in one name, which a braille display shows
// whole; a fret number is Qt's own label.
void AccessTest::cellsSayTheirPlace()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    m_window.trigger(QStringLiteral("mnuA"));
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(m_window.label(label));
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QCOMPARE(reader->text(QAccessible::Description), QString());
}

void AccessTest::neckReadsAsParts_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<int>("caretPart"); // the part the last command changed

    const QString standard = QStringLiteral("ノーマル 1げん かいほう E 2げん かいほう B 3げん かいほう G 4げん "
                                            "かいほう D 5げん かいほう A 6げん かいほう E");
    const QString a = QStringLiteral("A 1げん 5フレット 2げん 10フレット 3げん 2フレット 4げん 7フレット "
                                     "5げん 12フレット 6げん 5フレット");
    const QString e = QStringLiteral("E 1げん 12フレット 2げん 5フレット 3げん 9フレット 4げん 2フレット "
                                     "5げん 7フレット 6げん 12フレット");
    const QString none = QStringLiteral("しるし なし");
    QTest::newRow("at start") << QStringList() << QStringList{none, standard} << 0;
    QTest::newRow("A") << QStringList{QStringLiteral("mnuA")} << QStringList{a, standard} << 0;
    QTest::newRow("A then E: a line each, in the menu's order, at E")
        << QStringList{QStringLiteral("mnuA"), QStringLiteral("mnuE")} << QStringList{e, a, standard} << 0;
    QTest::newRow("E then A: at A") << QStringList{QStringLiteral("mnuE"), QStringLiteral("mnuA")}
                                    << QStringList{e, a, standard} << 1;
    QTest::newRow("open G after A: at the tuning, the marks left as they are")
        << QStringList{QStringLiteral("mnuA"), QStringLiteral("mnuOpenG")}
        << QStringList{a,
                       QStringLiteral("オープン G 1げん かいほう D 2げん かいほう B 3げん かいほう G "
                                      "4げん かいほう D 5げん かいほう G 6げん かいほう D")}
        << 1;
    QTest::newRow("open A: C sharp said as a word")
        << QStringList{QStringLiteral("mnuOpenA")}
        << QStringList{none,
                       QStringLiteral("オープン A 1げん かいほう E 2げん かいほう C シャープ 3げん かいほう A "
                                      "4げん かいほう E 5げん かいほう A 6げん かいほう E")}
        << 1;
    QTest::newRow("cleared after A and E")
        << QStringList{QStringLiteral("mnuA"), QStringLiteral("mnuE"), QStringLiteral("mnuClear")}
        << QStringList{none, standard} << 0;
}

// What the neck reads as: a line for each letter with its places, then the
// tuning with the open strings; the caret at the line the last command
// changed, which is what the reader says when the neck takes the focus, and
// what Where Am I says after it, however long after: nothing depends on
// when the reader asks or how often.
void AccessTest::neckReadsAsParts()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, parts);
    QFETCH(int, caretPart);
    for (const QString &command : std::as_const(commands))
        m_window.trigger(command);
    QAccessibleInterface *neck = QAccessible::queryAccessibleInterface(m_window->centralWidget());
    QCOMPARE(neck->text(QAccessible::Name), QStringLiteral("ネック"));
    // Neither read only nor a focusable text area: Orca would say so before
    // every line, in English words the Japanese voice spells out.
    QVERIFY(!neck->state().readOnly);
    QVERIFY(!neck->state().focusable);
    QAccessibleTextInterface *text = neck->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), parts.join(QLatin1Char('\n')));
    const auto lineAtCaret = [text] {
        int start = -1;
        int end = -1;
        const QString line = text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        return line == text->text(start, end) ? line.trimmed()
                                              : QStringLiteral("(%1 is not %2 to %3)").arg(line).arg(start).arg(end);
    };
    QCOMPARE(lineAtCaret(), parts[caretPart]);
    for (int asked = 0; asked < 3; ++asked) // as a reader asks, for speech, braille and Where Am I
        QCOMPARE(lineAtCaret(), parts[caretPart]);

    // Home: the reader's focus on the neck's last part, every line in one.
    QAccessibleInterface *whole = neck->child(neck->childCount() - 1);
    QVERIFY(whole);
    QCOMPARE(whole->parent(), neck);
    QCOMPARE(whole->text(QAccessible::Name), QStringLiteral("ネック ぜんたい"));
    QVERIFY(!whole->state().focused);
    press(Qt::Key_Home);
    QVERIFY(whole->state().focused);
    QVERIFY(!whole->state().readOnly);
    QVERIFY(!neck->state().focused);
    QAccessibleTextInterface *wholeText = whole->textInterface();
    QCOMPARE(wholeText->text(0, wholeText->characterCount()), parts.join(QLatin1Char(' ')));
    press(Qt::Key_Down);
    QVERIFY(!whole->state().focused);
}

void AccessTest::caretExtentsLieOnTheChangedCells_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("A") << "mnuA";
    QTest::newRow("E, after A") << "mnuE";
    QTest::newRow("open G") << "mnuOpenG";
}

// A magnifier follows the caret's character extents: after a command they
// are the box of the cells the command changed, as the pixels show them,
// and no larger than those cells with a cell's room around them.
void AccessTest::caretExtentsLieOnTheChangedCells()
{
    QFETCH(QString, command);
    if (command == QStringLiteral("mnuE"))
        m_window.trigger(QStringLiteral("mnuA"));
    QWidget *neck = m_window->centralWidget();
    const QImage before = m_window.grabNeck();
    m_window.trigger(command);
    drain();
    const QImage after = m_window.grabNeck();
    QRect changed; // in the neck's pixels, which the grab has at the window's scale
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) != before.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(!changed.isEmpty());
    const qreal scale = after.devicePixelRatio();
    const QRect changedLogical(QPoint(qFloor(changed.left() / scale), qFloor(changed.top() / scale)),
                               QPoint(qCeil(changed.right() / scale), qCeil(changed.bottom() / scale)));
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(neck)->textInterface();
    const QRect extents = text->characterRect(text->cursorPosition());
    const QRect onNeck(neck->mapFromGlobal(extents.topLeft()), extents.size());
    QVERIFY2(onNeck.contains(changedLogical),
             qPrintable(QStringLiteral("%1 in %2").arg(described(changedLogical), described(onNeck))));
    const QLabel *cell = m_window.label(QStringLiteral("Label1(1)"));
    const QRect room = changedLogical.adjusted(-cell->width(), -cell->height(), cell->width(), cell->height());
    QVERIFY2(room.contains(onNeck), qPrintable(QStringLiteral("%1 in %2").arg(described(onNeck), described(room))));
    // Every offset of the line has the same extents.
    QCOMPARE(text->characterRect(text->cursorPosition() + 3), extents);
}

// Read as radio buttons, each checked or not, and found again by their menu
// at their place in it, or a screen reader takes them for gone.
void AccessTest::tuningItemsAreAChoiceOfOne()
{
    m_window.trigger(QStringLiteral("mnuOpenA"));
    auto *menu = m_window->findChild<QMenu *>(QStringLiteral("mnuTune"));
    QVERIFY(menu);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(menu);
    QCOMPARE(reader->childCount(), 3);
    const QStringList names{QStringLiteral("ノーマル"), QStringLiteral("オープン A"), QStringLiteral("オープン G")};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *item = reader->child(i);
        QVERIFY(item);
        QCOMPARE(item->text(QAccessible::Name), names[i]);
        QCOMPARE(item->role(), QAccessible::RadioButton);
        QVERIFY(item->state().checkable);
        QCOMPARE(bool(item->state().checked), i == 1);
        QCOMPARE(reader->indexOfChild(item), i);
        QCOMPARE(item->parent(), reader);
        QVERIFY(item->actionInterface());
        QCOMPARE(item->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }
    QCOMPARE(reader->parent()->text(QAccessible::Name), QStringLiteral("チューニング"));
    reader->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_window->windowTitle(), QString::fromUtf8(typed::kTitles[static_cast<std::size_t>(Tuning::OpenG)]));
    QVERIFY(reader->child(2)->state().checked);
}

void AccessTest::commandsGiveTheFocusBackToTheNeck_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");

    const Qt::Key f10 = Qt::Key_F10, down = Qt::Key_Down, enter = Qt::Key_Return;
    QTest::newRow("F10 Return: クリア") << QList{f10, enter};
    QTest::newRow("F10 Right Down Return: オープンＡ") << QList{f10, Qt::Key_Right, down, enter};
    QTest::newRow("F10 Left Up Return: B") << QList{f10, Qt::Key_Left, Qt::Key_Up, enter};
}

// From wherever it was on the neck: a cell being read, or the neck itself.
void AccessTest::commandsGiveTheFocusBackToTheNeck()
{
    QFETCH(QList<Qt::Key>, keys);
    QWidget *neck = m_window->centralWidget();
    QCOMPARE(QApplication::focusWidget(), neck);
    for (const QList<Qt::Key> &before : {QList<Qt::Key>{}, QList{Qt::Key_Down, Qt::Key_Right}}) {
        for (Qt::Key key : before)
            press(key);
        QCOMPARE(QApplication::focusWidget() == neck, before.isEmpty());
        for (Qt::Key key : std::as_const(keys))
            press(key);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(QApplication::focusWidget(), neck);
    }
}

// The arrows move the reader's place from cell to cell, Home back to the
// neck; nothing on the board changes, and once the focus is back on the
// neck nothing new is drawn.
void AccessTest::arrowsReadTheNeckAndChangeNothing()
{
    m_window.trigger(QStringLiteral("mnuA"));
    const QImage before = m_window.grabNeck();
    const QString title = m_window->windowTitle();
    struct Step {
        Qt::Key key;
        const char *reads; // the cell with the focus, or the neck
    };
    constexpr std::array<Step, 9> kSteps{{{Qt::Key_Down, "Label1(0)"},
                                          {Qt::Key_Left, "Label1(0)"},
                                          {Qt::Key_Up, "Label1(0)"},
                                          {Qt::Key_Right, "Label1(1)"},
                                          {Qt::Key_Down, "Label2(1)"},
                                          {Qt::Key_Down, "Label3(1)"},
                                          {Qt::Key_Left, "Label3(0)"},
                                          {Qt::Key_Home, ""},
                                          {Qt::Key_Right, "Label1(0)"}}};
    for (const Step &step : kSteps) {
        press(step.key);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        const QString reads = focus == m_window->centralWidget() ? QString() : focus->objectName();
        QCOMPARE(reads, QString::fromLatin1(step.reads));
    }
    const typed::Row &frets = typed::fretsOf(Tuning::Normal, NaturalNote::A);
    for (int string = 1; string <= 6; ++string) {
        const int marked = frets[static_cast<std::size_t>(string - 1)];
        for (int position = 1; position <= 12; ++position)
            QCOMPARE(m_window.text(string, position).isEmpty(), position != marked);
    }
    QCOMPARE(m_window->windowTitle(), title);
    // Home marks the neck rather than a cell; the mouse leaves no mark.
    press(Qt::Key_Home);
    QTest::mouseClick(m_window->centralWidget(), Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(m_window.grabNeck(), before);
}

namespace {

const Qt::Key f10 = Qt::Key_F10, up = Qt::Key_Up, down = Qt::Key_Down, left = Qt::Key_Left, right = Qt::Key_Right,
              enter = Qt::Key_Return, escape = Qt::Key_Escape;
// ノート → A and ノート → E from the neck, F10 opening ファイル.
const QList<Qt::Key> kNoteA{f10, left, up, up, enter};
const QList<Qt::Key> kNoteE{f10, left, up, up, up, up, up, enter};

QStringList cellsAt(const QList<int> &frets) // strings 1 to 6
{
    QStringList names;
    for (int string = 1; string <= 6; ++string)
        names << cellName(string, frets[string - 1]);
    return names;
}

// How far round a cell its focus mark may reach, and how far in from the
// neck's edges the neck's, in logical pixels at 96 dpi.
constexpr int kCellMarkReach = 4;
constexpr int kNeckMarkReach = 5;

} // namespace

void AccessTest::keyboardRepaintsOnlyWhatChanged_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QStringList>("cells"); // all that may be drawn anew, with their marks
    QTest::addColumn<bool>("neckMark");     // and the neck's mark

    QTest::newRow("A by keyboard: its six cells, the neck's mark") << kNoteA << cellsAt({5, 10, 2, 7, 12, 5}) << true;
    QTest::newRow("opening and closing a menu: the neck's mark") << QList{f10, escape, escape} << QStringList() << true;
    QTest::newRow("from menu to menu: the neck's mark")
        << QList{f10, right, right, escape, escape} << QStringList() << true;
    QTest::newRow("into a cell: that cell") << QList{down} << QStringList{cellName(1, 0)} << false;
    QTest::newRow("along the string: the two cells")
        << QList{down, right} << QStringList{cellName(1, 0), cellName(1, 1)} << false;
    QTest::newRow("Home from a cell: the cell, the neck's mark")
        << QList{down, Qt::Key_Home} << QStringList{cellName(1, 0)} << true;
    QTest::newRow("Escape from a cell: the cell, the neck's mark")
        << QList{down, escape} << QStringList{cellName(1, 0)} << true;
}

// Taking and losing the focus draws only the focus marks; a command draws
// only the cells it changed, not the neck around them.
void AccessTest::keyboardRepaintsOnlyWhatChanged()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QStringList, cells);
    QFETCH(bool, neckMark);
    QWidget *neck = m_window->centralWidget();
    PaintRecorder recorder;
    drain();
    neck->installEventFilter(&recorder);
    for (Qt::Key key : std::as_const(keys))
        press(key);
    drain();
    QRegion allowed;
    for (const QString &cell : std::as_const(cells))
        allowed += m_window.label(cell)->geometry().adjusted(-kCellMarkReach, -kCellMarkReach, kCellMarkReach,
                                                             kCellMarkReach);
    if (neckMark)
        allowed
            += QRegion(neck->rect())
                   .subtracted(neck->rect().adjusted(kNeckMarkReach, kNeckMarkReach, -kNeckMarkReach, -kNeckMarkReach));
    QVERIFY2((recorder.painted - allowed).isEmpty(),
             qPrintable(QStringLiteral("drawn beyond the cells: %1 of %2 pixels")
                            .arg((recorder.painted - allowed).boundingRect().width()
                                 * (recorder.painted - allowed).boundingRect().height())
                            .arg(neck->width() * neck->height())));
    if (!allowed.isEmpty())
        QVERIFY(!recorder.painted.isEmpty());
}

QTEST_MAIN(AccessTest)
#include "access_test.moc"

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

#include <array>

class AccessTest : public WindowTestCase {
    Q_OBJECT

public:
    AccessTest() : WindowTestCase(TestWindow::Wait::Active) { }

private Q_SLOTS:
    void noShortcutsAndNoAccessKeys();
    void f10OpensTheFileMenuAtItsFirstItem();
    void keysRunItems_data();
    void keysRunItems();
    void cellsDescribeTheirPlace_data();
    void cellsDescribeTheirPlace();
    void neckSaysEveryPlaceOfTheMarks_data();
    void neckSaysEveryPlaceOfTheMarks();
    void tuningItemsAreAChoiceOfOne();
    void commandsGiveTheFocusBackToTheNeck_data();
    void commandsGiveTheFocusBackToTheNeck();
    void arrowsReadTheNeckAndChangeNothing();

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

void AccessTest::cellsDescribeTheirPlace_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name"); // after A is marked in standard tuning
    QTest::addColumn<QString>("description");

    struct Heard {
        const char *label;
        const char *name;
        const char *description;
    };
    constexpr std::array<Heard, 8> kHeard{{{"Label1(0)", "E", "1弦 開放"},
                                           {"Label1(5)", "A", "1弦 5フレット"},
                                           {"Label2(10)", "A", "2弦 10フレット"},
                                           {"Label5(12)", "A", "5弦 12フレット"},
                                           {"Label6(1)", "", "6弦 1フレット"},
                                           {"Label6(0)", "E", "6弦 開放"},
                                           {"Label7(0)", "1", ""},
                                           {"Label7(11)", "12", ""}}};
    for (const Heard &heard : kHeard)
        QTest::newRow(heard.label) << QString::fromLatin1(heard.label) << QString::fromUtf8(heard.name)
                                   << QString::fromUtf8(heard.description);
}

void AccessTest::cellsDescribeTheirPlace()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(QString, description);
    m_window.trigger(QStringLiteral("mnuA"));
    QLabel *cell = m_window.label(label);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(cell);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QCOMPARE(reader->text(QAccessible::Description), description);
    if (description.isEmpty())
        return; // a fret number: Qt's own label
    // What a screen reader reads as the cell's text.
    QAccessibleTextInterface *shown = reader->textInterface();
    QVERIFY(shown);
    QCOMPARE(shown->text(0, shown->characterCount()), name);
}

void AccessTest::neckSaysEveryPlaceOfTheMarks_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("description");

    const QString standard = QStringLiteral("1弦 開放 E、2弦 開放 B、3弦 開放 G、4弦 開放 D、5弦 開放 A、6弦 開放 E");
    QTest::newRow("at start") << QStringList() << QStringLiteral("印なし、") + standard;
    QTest::newRow("A") << QStringList{QStringLiteral("mnuA")}
                       << QStringLiteral("A 1弦 5フレット、A 2弦 10フレット、A 3弦 2フレット、A 4弦 7フレット、"
                                         "A 5弦 12フレット、A 6弦 5フレット、")
            + standard;
    QTest::newRow("A and B, string by string, fret by fret")
        << QStringList{QStringLiteral("mnuA"), QStringLiteral("mnuB")}
        << QStringLiteral("A 1弦 5フレット、B 1弦 7フレット、A 2弦 10フレット、B 2弦 12フレット、A 3弦 2フレット、"
                          "B 3弦 4フレット、A 4弦 7フレット、B 4弦 9フレット、B 5弦 2フレット、A 5弦 12フレット、"
                          "A 6弦 5フレット、B 6弦 7フレット、")
            + standard;
    QTest::newRow("cleared in open G")
        << QStringList{QStringLiteral("mnuE"), QStringLiteral("mnuOpenG"), QStringLiteral("mnuClear")}
        << QStringLiteral("印なし、1弦 開放 D、2弦 開放 B、3弦 開放 G、4弦 開放 D、5弦 開放 G、6弦 開放 D");
}

// What the neck says when it takes the focus: every mark with its place,
// then the open strings, which tell the tuning.
void AccessTest::neckSaysEveryPlaceOfTheMarks()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, description);
    for (const QString &command : std::as_const(commands))
        m_window.trigger(command);
    QAccessibleInterface *neck = QAccessible::queryAccessibleInterface(m_window->centralWidget());
    QCOMPARE(neck->text(QAccessible::Name), QStringLiteral("ネック"));
    QCOMPARE(neck->text(QAccessible::Description), description);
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
    const QStringList names{QStringLiteral("ノーマル"), QStringLiteral("オープンＡ"), QStringLiteral("オープンＧ")};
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
// neck; nothing on the board changes and nothing new is drawn.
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
    QCOMPARE(m_window.grabNeck(), before);
}

QTEST_MAIN(AccessTest)
#include "access_test.moc"

// The window without a mouse: the keyboard reaches every menu item, and a
// screen reader hears where each cell lies on the neck.
#include "main_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <array>

class AccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void noShortcutsAndNoAccessKeys();
    void f10OpensTheFileMenuAtItsFirstItem();
    void keysRunItems_data();
    void keysRunItems();
    void cellsDescribeTheirPlace_data();
    void cellsDescribeTheirPlace();

private:
    // Delivered as the desktop does: to the open menu if there is one.
    void press(Qt::Key key);

    Form1 *m_window = nullptr;
};

void AccessTest::init()
{
    m_window = new Form1;
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void AccessTest::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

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
    m_window->findChild<QAction *>(QStringLiteral("mnuA"))->trigger();
    auto *cell = m_window->findChild<QLabel *>(label);
    QVERIFY(cell);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(cell);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QCOMPARE(reader->text(QAccessible::Description), description);
}

QTEST_MAIN(AccessTest)
#include "access_test.moc"

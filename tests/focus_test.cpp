// The focus marks, read off the window's pixels: where the focus came from
// the keyboard, the neck or the cell with the focus is framed, clear of every
// text and standing out from all it touches; after the mouse, and at start,
// the window looks as if it had no focus at all, which is how it looked
// before it had any mark on the neck.
#include "typed_drawing.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QBitArray>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// WCAG 2's contrast for a focus mark against what is next to it, and its
// width at 96 dpi and scale 1.
constexpr double kMarkContrast = 3;
constexpr int kMarkPixelsAt96 = 2;

// Which device pixels of the neck are some text's ink: those that change
// when every text is hidden.
class InkMask {
public:
    InkMask() = default;
    InkMask(const QImage &shown, const QImage &hidden)
        : m_width(shown.width()), m_ink(static_cast<qsizetype>(shown.width()) * shown.height())
    {
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                m_ink.setBit(static_cast<qsizetype>(y) * m_width + x, shown.pixel(x, y) != hidden.pixel(x, y));
        }
    }
    bool at(int x, int y) const { return m_ink.testBit(static_cast<qsizetype>(y) * m_width + x); }

private:
    int m_width = 0;
    QBitArray m_ink;
};

// A focus mark as the pixels show it: the pixels that changed from the
// picture without it, in the colour most of them take.
struct Mark {
    QColor colour;
    QRect box;         // the changed pixels of its colour
    int width = 0;     // the least, across the middle of each of its four sides
    bool whole = true; // a frame that width all round, unbroken
    QString stray;     // a changed pixel neither the mark nor its rim of wood
    double lowest = 21;
    QColor lowestAgainst;
    bool touchesInk = false;
};

Mark markIn(const QImage &without, const QImage &with, const InkMask &ink)
{
    std::map<QRgb, int> changed;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                ++changed[with.pixel(x, y)];
        }
    }
    Mark mark;
    if (changed.empty())
        return mark;
    const QRgb colour = std::max_element(changed.begin(), changed.end(), [](const auto &a, const auto &b) {
                            return a.second < b.second;
                        })->first;
    mark.colour = QColor(colour);
    const auto isMark = [&](int x, int y) { return with.rect().contains(x, y) && with.pixel(x, y) == colour; };
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) == without.pixel(x, y))
                continue;
            if (with.pixel(x, y) == colour)
                mark.box |= QRect(x, y, 1, 1);
            else if (QColor(with.pixel(x, y)) != drawing::kNeckFill && mark.stray.isEmpty())
                mark.stray = QStringLiteral("%1 at %2,%3").arg(QColor(with.pixel(x, y)).name()).arg(x).arg(y);
        }
    }
    const QRect &box = mark.box;
    const auto run = [&](QPoint from, QPoint step) {
        int length = 0;
        for (QPoint at = from; isMark(at.x(), at.y()); at += step)
            ++length;
        return length;
    };
    const QPoint middle = box.center();
    mark.width = std::min({run({middle.x(), box.top()}, {0, 1}), run({middle.x(), box.bottom()}, {0, -1}),
                           run({box.left(), middle.y()}, {1, 0}), run({box.right(), middle.y()}, {-1, 0})});
    const QRect inside = box.adjusted(mark.width, mark.width, -mark.width, -mark.width);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool inFrame = !inside.contains(x, y);
            if (inFrame && !isMark(x, y))
                mark.whole = false;
            if (!isMark(x, y))
                continue;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint next(x + dx, y + dy);
                    if (!with.rect().contains(next))
                        continue;
                    mark.touchesInk = mark.touchesInk || ink.at(next.x(), next.y());
                    if (isMark(next.x(), next.y()))
                        continue;
                    const double ratio = contrast(mark.colour, with.pixelColor(next));
                    if (ratio < mark.lowest) {
                        mark.lowest = ratio;
                        mark.lowestAgainst = with.pixelColor(next);
                    }
                }
            }
        }
    }
    return mark;
}

} // namespace

class FocusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void marksStandOutClearOfTheTexts_data();
    void marksStandOutClearOfTheTexts();
    void startLooksAsWithoutFocus();
    void mouseCommandsLookAsWithoutFocus_data();
    void mouseCommandsLookAsWithoutFocus();
    void keyboardCommandsMarkTheNeck_data();
    void keyboardCommandsMarkTheNeck();
    void escapeFromACellMarksTheNeck();
    void mousePressHidesTheMark();

private:
    void makeWindow(const QPalette &palette = QApplication::palette());
    void press(Qt::Key key);
    void click(QWidget *widget, QPoint at);
    void chooseWithMouse(const QString &menu, const QString &item);
    QImage withoutFocus();
    InkMask inkNow();
    void checkMark(const QImage &without, const InkMask &ink, const QString &what, bool onTheNeck);

    QPalette m_systemPalette;
    TestWindow m_window;
    double m_lowestSeen = 21;
};

void FocusTest::initTestCase()
{
    m_systemPalette = QApplication::palette();
}

void FocusTest::cleanup()
{
    m_window.close();
    QApplication::setPalette(m_systemPalette);
}

// Shown and active, the scheme in place first, as at a real start.
void FocusTest::makeWindow(const QPalette &palette)
{
    QApplication::setPalette(palette);
    QVERIFY(m_window.show(TestWindow::Wait::Active));
}

// Delivered as the desktop does: to the open menu if there is one.
void FocusTest::press(Qt::Key key)
{
    QWidget *popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup->windowHandle() : m_window->windowHandle(), key);
}

// The pointer moved there first, as a real one is: the move is the desktop's
// report of where it is, which a click alone does not give. Qt 6.8's menu
// takes the pointer's last reported place for where it opened and, where
// none came, closes on the click without running the item.
void FocusTest::click(QWidget *widget, QPoint at)
{
    QTest::mouseMove(widget, at);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The menu's caption clicked in the menu bar, then the item in the menu,
// which runs once.
void FocusTest::chooseWithMouse(const QString &menu, const QString &item)
{
    QMenuBar *bar = m_window->menuBar();
    auto *popup = m_window->findChild<QMenu *>(menu);
    QVERIFY(popup);
    QSignalSpy ran(m_window.action(item), &QAction::triggered);
    click(bar, bar->actionGeometry(popup->menuAction()).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), popup);
    click(popup, popup->actionGeometry(m_window.action(item)).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(ran.count(), 1);
}

// The window as it is, but with the focus nowhere: what the neck looked
// like before it drew any focus of its own.
QImage FocusTest::withoutFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == nullptr)
        return m_window.grabNeck();
    focus->clearFocus();
    QImage picture = m_window.grabNeck();
    focus->setFocus(Qt::OtherFocusReason);
    return picture;
}

InkMask FocusTest::inkNow()
{
    const QImage shown = m_window.grabNeck();
    const QList<QLabel *> labels = m_window->centralWidget()->findChildren<QLabel *>();
    for (QLabel *label : labels)
        label->hide();
    const QImage hidden = m_window.grabNeck();
    for (QLabel *label : labels)
        label->show();
    return {shown, hidden};
}

// The mark where the focus is now, against the picture without it.
void FocusTest::checkMark(const QImage &without, const InkMask &ink, const QString &what, bool onTheNeck)
{
    const QImage with = m_window.grabNeck();
    const Mark mark = markIn(without, with, ink);
    QVERIFY2(mark.colour.isValid(), qPrintable(what + QStringLiteral(": no mark")));
    const double ratio = with.devicePixelRatio();
    const int leastWidth
        = static_cast<int>(std::floor(kMarkPixelsAt96 * ratio * m_window->logicalDpiY() / drawing::kBaseDpi));
    const QString said = QStringLiteral("%1: mark %2, %3 px wide, %4:1 at least, against %5")
                             .arg(what, mark.colour.name())
                             .arg(mark.width)
                             .arg(mark.lowest, 0, 'f', 2)
                             .arg(mark.lowestAgainst.name());
    QVERIFY2(mark.stray.isEmpty(), qPrintable(what + QStringLiteral(": changed besides the mark, ") + mark.stray));
    QVERIFY2(mark.width >= leastWidth, qPrintable(said));
    QVERIFY2(mark.whole, qPrintable(what + QStringLiteral(": the frame is broken")));
    QVERIFY2(mark.lowest >= kMarkContrast, qPrintable(said));
    QVERIFY2(!mark.touchesInk, qPrintable(what + QStringLiteral(": a text's ink touches the mark")));
    // The neck's frame runs round all of it, a cell's round the cell.
    const QRect client(QPoint(0, 0), m_window->centralWidget()->size() * ratio);
    if (onTheNeck) {
        const QRect texts = m_window->centralWidget()->childrenRect();
        const QRect textsInDevice(texts.topLeft() * ratio, texts.size() * ratio);
        QVERIFY2(mark.box.adjusted(mark.width, mark.width, -mark.width, -mark.width).contains(textsInDevice),
                 qPrintable(what));
    } else {
        QWidget *cell = QApplication::focusWidget();
        const QRect box(cell->pos() * ratio, cell->size() * ratio);
        QVERIFY2(mark.box.intersects(box) && mark.box.width() > box.width(), qPrintable(what));
    }
    QVERIFY(client.contains(mark.box));
    m_lowestSeen = std::min(m_lowestSeen, mark.lowest);
}

void FocusTest::marksStandOutClearOfTheTexts_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("system") << QApplication::palette();
    QTest::newRow("dark, dark dots") << darkPalette();
    QTest::newRow("light with grey text") << greyTextPalette();
}

// Every letter marked, every cell in turn, and the open strings in each
// tuning.
void FocusTest::marksStandOutClearOfTheTexts()
{
    QFETCH(QPalette, palette);
    makeWindow(palette);
    m_lowestSeen = 21;
    m_window.markEveryNote();
    for (const char *tuning : {"mnuNormal", "mnuOpenA", "mnuOpenG"}) {
        m_window.trigger(QString::fromLatin1(tuning));
        const QImage without = withoutFocus();
        const InkMask ink = inkNow();
        press(Qt::Key_Home);
        checkMark(without, ink, QStringLiteral("the neck"), true);
        const int lastPosition = QLatin1String(tuning) == QLatin1String("mnuNormal") ? 12 : 0;
        for (int string = 1; string <= 6; ++string) {
            for (int position = 0; position <= lastPosition; ++position) {
                m_window.cell(string, position)->setFocus(Qt::OtherFocusReason);
                checkMark(without, ink, cellName(string, position), false);
            }
        }
        // A click hides the mark, for the next tuning's picture without it.
        click(m_window->centralWidget(), QPoint(1, 1));
    }
    qInfo("%s: every mark %.2f:1 at least against what it touches", QTest::currentDataTag(), m_lowestSeen);
}

void FocusTest::startLooksAsWithoutFocus()
{
    makeWindow();
    QCOMPARE(QApplication::focusWidget(), m_window->centralWidget());
    const QImage start = m_window.grabNeck();
    QCOMPARE(start, withoutFocus());
    // Not for want of a mark: the keyboard's Home draws one.
    press(Qt::Key_Home);
    QVERIFY(m_window.grabNeck() != start);
}

void FocusTest::mouseCommandsLookAsWithoutFocus_data()
{
    QTest::addColumn<QList<Qt::Key>>("before"); // keys pressed first
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");

    const Qt::Key down = Qt::Key_Down, right = Qt::Key_Right;
    QTest::newRow("ノート → A") << QList<Qt::Key>{} << "mnuNote"
                                << "mnuA";
    QTest::newRow("チューニング → オープンＧ") << QList<Qt::Key>{} << "mnuTune"
                                               << "mnuOpenG";
    QTest::newRow("ファイル → クリア") << QList<Qt::Key>{} << "mnuFile"
                                       << "mnuClear";
    QTest::newRow("from a cell marked by the keys: ノート → E") << QList{down, right} << "mnuNote"
                                                                << "mnuE";
    QTest::newRow("after Home marked the neck: ノート → B") << QList{Qt::Key_Home} << "mnuNote"
                                                            << "mnuB";
}

void FocusTest::mouseCommandsLookAsWithoutFocus()
{
    QFETCH(QList<Qt::Key>, before);
    QFETCH(QString, menu);
    QFETCH(QString, item);
    makeWindow();
    for (Qt::Key key : std::as_const(before))
        press(key);
    chooseWithMouse(menu, item);
    // The focus on the neck, from a cell too, but not shown.
    QCOMPARE(QApplication::focusWidget(), m_window->centralWidget());
    QCOMPARE(m_window.grabNeck(), withoutFocus());
}

void FocusTest::keyboardCommandsMarkTheNeck_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");

    const Qt::Key f10 = Qt::Key_F10, down = Qt::Key_Down, enter = Qt::Key_Return, escape = Qt::Key_Escape;
    QTest::newRow("F10 Return: クリア") << QList{f10, enter};
    QTest::newRow("F10 Right Down Return: オープンＡ") << QList{f10, Qt::Key_Right, down, enter};
    QTest::newRow("F10 Left Up Return: B") << QList{f10, Qt::Key_Left, Qt::Key_Up, enter};
    QTest::newRow("F10 Escape Escape: back from the menus") << QList{f10, escape, escape};
    QTest::newRow("Home") << QList{Qt::Key_Home};
}

void FocusTest::keyboardCommandsMarkTheNeck()
{
    QFETCH(QList<Qt::Key>, keys);
    makeWindow();
    m_window.trigger(QStringLiteral("mnuA"));
    for (Qt::Key key : std::as_const(keys))
        press(key);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(QApplication::focusWidget(), m_window->centralWidget());
    checkMark(withoutFocus(), inkNow(), QString::fromUtf8(QTest::currentDataTag()), true);
    // And a mouse command after it leaves none.
    chooseWithMouse(QStringLiteral("mnuNote"), QStringLiteral("mnuC"));
    QCOMPARE(m_window.grabNeck(), withoutFocus());
}

// Escape leaves a cell for the neck, which is marked; the board stays as
// it was. On the neck itself Escape does nothing.
void FocusTest::escapeFromACellMarksTheNeck()
{
    makeWindow();
    m_window.trigger(QStringLiteral("mnuA"));
    const QString title = m_window->windowTitle();
    QStringList cells;
    for (int string = 1; string <= 6; ++string) {
        for (int position = 0; position <= 12; ++position)
            cells << m_window.text(string, position);
    }
    QWidget *neck = m_window->centralWidget();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Right})
        press(key);
    QCOMPARE(QApplication::focusWidget(), m_window.cell(2, 2));
    press(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), neck);
    checkMark(withoutFocus(), inkNow(), QStringLiteral("the neck after Escape"), true);
    const QImage marked = m_window.grabNeck();
    press(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), neck);
    QCOMPARE(m_window.grabNeck(), marked);
    QCOMPARE(m_window->windowTitle(), title);
    for (int string = 1; string <= 6; ++string) {
        for (int position = 0; position <= 12; ++position)
            QCOMPARE(m_window.text(string, position), cells.takeFirst());
    }
}

// A press of a mouse button anywhere hides the mark at once, where the
// focus stays.
void FocusTest::mousePressHidesTheMark()
{
    makeWindow();
    press(Qt::Key_Down);
    QVERIFY(m_window.grabNeck() != withoutFocus());
    QWidget *cell = QApplication::focusWidget();
    QTest::mousePress(m_window->menuBar(), Qt::LeftButton, {}, QPoint(m_window->menuBar()->width() - 1, 1));
    QCOMPARE(QApplication::focusWidget(), cell);
    QCOMPARE(m_window.grabNeck(), withoutFocus());
    QTest::mouseRelease(m_window->menuBar(), Qt::LeftButton, {}, QPoint(m_window->menuBar()->width() - 1, 1));
}

QTEST_MAIN(FocusTest)
#include "focus_test.moc"

/*
 * Drives the fretboard window through its menu actions and holds what it shows to tables typed
 * from the drawing and from the neck. The tests trigger actions by object name, then read label
 * texts, action states or a grabbed image of the client area. Marks pile up from one note command
 * to the next and survive a change of tuning until the clear command, so the order of triggers
 * within a function matters. Positions are logical pixels at 96 dpi, turned into device pixels
 * only when an image is read. The placement test at the end checks a calculation alone and reads
 * nothing from the window.
 */
#include "typed_drawing.h"
#include "typed_positions.h"
#include "window_fixture.h"
#include "window_placement.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPixmap>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The neck at 96 dpi, in logical pixels: the scale factor of a run makes
// them device pixels.
using drawing::at96;
using drawing::kBackground;
using drawing::kFret;
using drawing::kNeckBorder;
using drawing::kNeckFill;
using drawing::kString;
// Twips divide by 15 at 96 dpi, so the nut at 600 twips is column 40 and the frets run from column
// 88 to column 512.
constexpr int kNutX = at96(drawing::kNutX);
constexpr auto kFretX = at96(drawing::kFretX);
constexpr int kLinesTop = at96(drawing::kLinesTop);
constexpr int kLinesBottom = at96(drawing::kLinesBottom) - 1; // the last pixel row of the nut and frets
constexpr auto kStringY = at96(drawing::kStringY);
constexpr int kNeckLeft = at96(drawing::kNeckLeft);
constexpr int kNeckTop = at96(drawing::kNeckTop);
// 8175 twips is 545, the outer edge, so the border itself is column 544; in the same way the
// bottom edge at 121 gives row 120.
constexpr int kNeckRight = at96(drawing::kNeckRight) - 1; // the border's last pixel column and row
constexpr int kNeckBottom = at96(drawing::kNeckBottom) - 1;
constexpr QSize kClientSize(at96(drawing::kClientWidth), at96(drawing::kClientHeight));
// The entry for 96 dpi, thin 1 and thick 2. The image checks stay in logical pixels, so they use
// this entry at every scale factor.
constexpr drawing::LineWidths kLineWidth = drawing::kLineWidths[0];

constexpr int stringWidth(int string)
{
    return string < drawing::kThickFromString ? kLineWidth.thin : kLineWidth.thick;
}

// Adds half the diameter while still in twips, so truncation happens once: the first dot, at 2280
// and 960, has its centre at 2407 and 1087 twips, which gives pixel (160, 72).
QPoint dotCentre(const drawing::Corner &dot)
{
    return {at96(dot.left + drawing::kDotDiameter / 2), at96(dot.top + drawing::kDotDiameter / 2)};
}

// String 3 at position 3, for example, is the box at (152, 56), 9 wide and 17 high. String 3
// itself, at y 64, runs through it.
QRect cellRect(int string, int position)
{
    return at96(drawing::cellBox(string, position));
}

using typed::fretsOf;

// The tables hold fixed arrays, while the test columns and misMarked() take lists.
QList<int> toList(const typed::Row &frets)
{
    return {frets.begin(), frets.end()};
}

// The first fret cell that lacks letter where one of rows (frets of strings 1
// to 6) has it, or shows a text where none has; empty where all are right.
QString misMarked(const TestWindow &window, const QString &letter, const QList<QList<int>> &rows)
{
    // Position 0 is left out, since it holds the open string's name. Every other cell must show
    // exactly letter or nothing, so this works only while a single note has been marked; a second
    // letter anywhere is reported as wrong.
    for (int s = 1; s <= 6; ++s) {
        for (int p = 1; p <= 12; ++p) {
            // A fret counts as marked if any one of the rows has it, which lets a caller pass the
            // frets of two tunings whose marks are on the neck together.
            const bool marked
                = std::any_of(rows.begin(), rows.end(), [&](const QList<int> &row) { return row[s - 1] == p; });
            const QString wanted = marked ? letter : QString();
            if (window.text(s, p) != wanted)
                return QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(cellName(s, p), window.text(s, p), wanted);
        }
    }
    return {};
}

// Indexed by the enumerator's value, so the typed titles have to stand in the order of Tuning's
// enumerators.
QString tuningName(Tuning tuning)
{
    return QString::fromUtf8(typed::kTitles[static_cast<std::size_t>(tuning)]);
}

// Strings count from 1 and the arrays from 0: string 2 in open A reads entry 1 of its row, which
// is C#.
QString openName(Tuning tuning, int string)
{
    return QString::fromLatin1(
        typed::kOpenNames[static_cast<std::size_t>(tuning)][static_cast<std::size_t>(string - 1)]);
}

} // namespace

// The base class's init() runs before each function, and before each row of a function with data,
// so all of them begin in the start state. The _data functions run before that, with no window
// shown for them, and so must not touch m_window.
class WindowTest : public WindowTestCase {
    Q_OBJECT

private Q_SLOTS:
    void menuTree();
    void startState();
    void noteCommands_data();
    void noteCommands();
    void tuningKeepsMarksAndMovesTheCheck();
    void clickingTheCheckedTuningChangesNothing();
    void clearEmptiesTheFrets();
    void endClosesTheWindow();
    void clientAreaAndFixedSize();
    void drawnNeck();
    void letterInkOnlyInMarkedCells();
    void sharpNameIsRightAligned();
    void commandsSetOnlyWhatChanged();
    void cellFace();
    void japaneseTextsHaveEveryGlyph();
    void centredOnThePrimaryMonitor_data();
    void centredOnThePrimaryMonitor();
};

// Compares the whole menu tree with typed lists, in order: captions, object names, and the state
// of each item at the start. The other tests find their actions by these object names.
void WindowTest::menuTree()
{
    const QList<QAction *> menus = m_window->menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    const QStringList captions{QStringLiteral("ファイル"), QStringLiteral("チューニング"), QStringLiteral("ノート")};
    const QStringList names{QStringLiteral("mnuFile"), QStringLiteral("mnuTune"), QStringLiteral("mnuNote")};
    const QList<QStringList> items{
        {QStringLiteral("mnuClear"), QStringLiteral("mnuEnd")},
        {QStringLiteral("mnuNormal"), QStringLiteral("mnuOpenA"), QStringLiteral("mnuOpenG")},
        {QStringLiteral("mnuC"), QStringLiteral("mnuD"), QStringLiteral("mnuE"), QStringLiteral("mnuF"),
         QStringLiteral("mnuG"), QStringLiteral("mnuA"), QStringLiteral("mnuB")}};
    // The two open tunings spell their last character as UTF-8 bytes, so they go through
    // fromUtf8(); QStringLiteral would make a separate character of each byte.
    const QList<QStringList> itemCaptions{{QStringLiteral("クリア"), QStringLiteral("終了")},
                                          {QStringLiteral("ノーマル"), QString::fromUtf8("オープン\xEF\xBC\xA1"),
                                           QString::fromUtf8("オープン\xEF\xBC\xA7")},
                                          {QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"),
                                           QStringLiteral("F"), QStringLiteral("G"), QStringLiteral("A"),
                                           QStringLiteral("B")}};
    for (int m = 0; m < 3; ++m) {
        QMenu *menu = menus[m]->menu();
        QVERIFY(menu);
        QCOMPARE(menus[m]->text(), captions[m]);
        QCOMPARE(menu->objectName(), names[m]);
        const QList<QAction *> actions = menu->actions();
        // The sizes are compared first, because the loop below indexes the typed lists by the
        // menu's own count.
        QCOMPARE(actions.size(), items[m].size());
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]->objectName(), items[m][i]);
            QCOMPARE(actions[i]->text(), itemCaptions[m][i]);
            QVERIFY(!actions[i]->isSeparator());
            QVERIFY(actions[i]->shortcut().isEmpty());
            QVERIFY(!actions[i]->text().contains(QLatin1Char('&')));
            QVERIFY(actions[i]->isEnabled() && actions[i]->isVisible());
            // Only the tuning menu, at index 1, has checkable items, and its first item is the one
            // checked at the start.
            QCOMPARE(actions[i]->isCheckable(), m == 1);
            QCOMPARE(actions[i]->isChecked(), m == 1 && i == 0);
        }
    }
    // Three checkable items alone could all be checked at once; the exclusive group is what leaves
    // one of them checked.
    QActionGroup *group = m_window.action("mnuNormal")->actionGroup();
    QVERIFY(group);
    QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    QCOMPARE(group->actions().size(), 3);
}

// Checks the window before any command: the standard title and open names, empty frets, and the
// numbers 1 to 12, whose labels are indexed from 0.
void WindowTest::startState()
{
    QCOMPARE(m_window->windowTitle(), tuningName(Tuning::Normal));
    for (int s = 1; s <= 6; ++s) {
        QCOMPARE(m_window.text(s, 0), openName(Tuning::Normal, s));
        for (int p = 1; p <= 12; ++p)
            QCOMPARE(m_window.text(s, p), QString());
    }
    for (int i = 0; i < 12; ++i) {
        const QLabel *number = m_window.fretNumber(i);
        QCOMPARE(number->text(), QString::number(i + 1));
    }
}

void WindowTest::noteCommands_data()
{
    QTest::addColumn<QString>("tuning");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QList<int>>("frets"); // strings 1 to 6

    struct Row {
        const char *name;
        const char *tuningItem;
        Tuning tuning;
        const char *letter;
        NaturalNote note;
    };
    // Each row names its tuning twice, as the menu item to trigger and as the key to the typed
    // table; the two must agree, and so must the letter and the note.
    constexpr std::array<Row, 7> kRows{{
        {"A in standard", "mnuNormal", Tuning::Normal, "A", NaturalNote::A},
        {"E in standard reaches fret 12", "mnuNormal", Tuning::Normal, "E", NaturalNote::E},
        {"C in standard", "mnuNormal", Tuning::Normal, "C", NaturalNote::C},
        {"D in open A", "mnuOpenA", Tuning::OpenA, "D", NaturalNote::D},
        {"C in open A", "mnuOpenA", Tuning::OpenA, "C", NaturalNote::C},
        {"A in open G", "mnuOpenG", Tuning::OpenG, "A", NaturalNote::A},
        {"B in open G", "mnuOpenG", Tuning::OpenG, "B", NaturalNote::B},
    }};
    // The character pointers are stored as QString, the type of their columns, so the QFETCH calls
    // in the test find the types they ask for.
    for (const Row &row : kRows)
        QTest::newRow(row.name) << row.tuningItem << row.letter << toList(fretsOf(row.tuning, row.note));
}

void WindowTest::noteCommands()
{
    QFETCH(QString, tuning);
    QFETCH(QString, note);
    QFETCH(QList<int>, frets);
    // The tuning is set first, because a note is marked at its frets in the tuning current at that
    // moment. For the rows in standard tuning this triggers the item already checked.
    m_window.action(tuning)->trigger();
    m_window.action("mnu" + note)->trigger();
    QCOMPARE(misMarked(m_window, note, {frets}), QString());
}

// Changes the tuning twice with A marked, and checks that the title, the open names and the check
// mark follow while the letters on the frets stay.
void WindowTest::tuningKeepsMarksAndMovesTheCheck()
{
    m_window.action("mnuA")->trigger();
    m_window.action("mnuOpenA")->trigger();
    QCOMPARE(m_window->windowTitle(), tuningName(Tuning::OpenA));
    for (int s = 1; s <= 6; ++s)
        QCOMPARE(m_window.text(s, 0), openName(Tuning::OpenA, s)); // C# on string 2
    QVERIFY(!m_window.action("mnuNormal")->isChecked());
    QVERIFY(m_window.action("mnuOpenA")->isChecked());
    QVERIFY(!m_window.action("mnuOpenG")->isChecked());
    // The standard-tuning marks stay, and A in open A adds its own.
    const QList<int> standard = toList(fretsOf(Tuning::Normal, NaturalNote::A));
    // The letters are still at 5, 10, 2, 7, 12 and 5, strings 1 to 6, although the open names
    // already belong to open A.
    QCOMPARE(misMarked(m_window, QStringLiteral("A"), {standard}), QString());
    m_window.action("mnuA")->trigger();
    // Now both rows count: string 2 carries A at fret 10 from standard tuning and at fret 8 from
    // open A, while string 1 has it at fret 5 in both.
    QCOMPARE(misMarked(m_window, QStringLiteral("A"), {standard, toList(fretsOf(Tuning::OpenA, NaturalNote::A))}),
             QString());

    m_window.action("mnuOpenG")->trigger();
    QCOMPARE(m_window->windowTitle(), tuningName(Tuning::OpenG));
    QVERIFY(m_window.action("mnuOpenG")->isChecked());
    QVERIFY(!m_window.action("mnuOpenA")->isChecked());
    for (int s = 1; s <= 6; ++s)
        QCOMPARE(m_window.text(s, 0), openName(Tuning::OpenG, s));
}

void WindowTest::clickingTheCheckedTuningChangesNothing()
{
    // A note is marked first, so that a command that cleared or moved the marks would show in the
    // second image.
    m_window.action("mnuC")->trigger();
    const QImage before = m_window.grabNeck();
    const QString title = m_window->windowTitle();
    m_window.action("mnuNormal")->trigger();
    QVERIFY(m_window.action("mnuNormal")->isChecked());
    QCOMPARE(m_window->windowTitle(), title);
    QCOMPARE(m_window.grabNeck(), before);
}

void WindowTest::clearEmptiesTheFrets()
{
    // The image of the untouched neck is the reference, so clearing has to bring back every pixel
    // and not just empty the texts.
    const QImage empty = m_window.grabNeck();
    m_window.action("mnuClear")->trigger(); // on an empty neck: nothing changes
    QCOMPARE(m_window.grabNeck(), empty);
    m_window.action("mnuF")->trigger();
    m_window.action("mnuB")->trigger();
    // Without this, the last comparison would also pass if the note commands did nothing.
    QVERIFY(m_window.grabNeck() != empty);
    m_window.action("mnuClear")->trigger();
    QCOMPARE(m_window.grabNeck(), empty);
    QCOMPARE(m_window->windowTitle(), tuningName(Tuning::Normal));
}

void WindowTest::endClosesTheWindow()
{
    m_window.action("mnuEnd")->trigger();
    // The form can still be asked after it has closed because closing doesn't delete it; the
    // fixture owns it until cleanup().
    QVERIFY(!m_window->isVisible());
}

void WindowTest::clientAreaAndFixedSize()
{
    QWidget *client = m_window->centralWidget();
    QCOMPARE(client->size(), kClientSize);
    // The client area begins right below the menu bar, so the window's height is 160 plus the
    // bar's, whatever height the style gives the bar.
    QCOMPARE(client->y(), m_window->menuBar()->height());
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QCOMPARE(m_window->size(), kClientSize + QSize(0, m_window->menuBar()->height()));
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

// Samples single logical pixels of the empty neck against the typed drawing, mostly in pairs: one
// on a line and one just beside it, so that both the place and the width of the line are held.
// logicalPixel() gives an invalid colour where a line covers its logical pixel only in part, and
// the comparison then fails.
void WindowTest::drawnNeck()
{
    const QImage image = m_window.grabNeck();
    QCOMPARE(image.size(), kClientSize * image.devicePixelRatio());
    // Rows and columns clear of every string, fret and dot.
    const int acrossNeck = (kNeckTop + kNeckBottom) / 2;
    // Column 300, halfway between frets 5 and 6 and so also clear of the dots beside it, which
    // belong to frets 5 and 7.
    const int alongNeck = (kFretX[4] + kFretX[5]) / 2;
    const int betweenStrings1And2 = (kStringY[0] + kStringY[1]) / 2;
    const int betweenStrings5And6 = (kStringY[4] + kStringY[5]) / 2;
    const int betweenFrets1And2 = (kFretX[0] + kFretX[1]) / 2;

    // Far enough in to miss every edge, and small enough to stay short of the nut, which is 8
    // pixels from the neck's left edge.
    constexpr int kInside = 4; // pixels in from an edge
    QCOMPARE(logicalPixel(image, kInside, kInside), kBackground);
    QCOMPARE(logicalPixel(image, kClientSize.width() - kInside, kClientSize.height() - kInside), kBackground);
    QCOMPARE(logicalPixel(image, kNeckLeft - 1, acrossNeck), kBackground);
    QCOMPARE(logicalPixel(image, kNeckRight + 1, acrossNeck), kBackground);
    QCOMPARE(logicalPixel(image, alongNeck, kNeckBottom + 1), kBackground);

    // Border on all four sides, wood inside it.
    QCOMPARE(logicalPixel(image, kNeckLeft, acrossNeck), kNeckBorder);
    QCOMPARE(logicalPixel(image, kNeckRight, acrossNeck), kNeckBorder);
    QCOMPARE(logicalPixel(image, alongNeck, kNeckTop), kNeckBorder);
    QCOMPARE(logicalPixel(image, alongNeck, kNeckBottom), kNeckBorder);
    QCOMPARE(logicalPixel(image, kNeckLeft + kInside, kNeckTop + kInside), kNeckFill);
    // Only one pixel in from the corner, so a border two pixels wide would fail here.
    QCOMPARE(logicalPixel(image, kNeckRight - 1, kNeckBottom - 1), kNeckFill);

    // The nut and the frets: one pixel wide, wood on either side.
    QCOMPARE(logicalPixel(image, kNutX, betweenStrings1And2), kNeckBorder);
    QCOMPARE(logicalPixel(image, kNutX, kLinesBottom), kNeckBorder);
    QCOMPARE(logicalPixel(image, kNutX - 1, betweenStrings1And2), kNeckFill);
    QCOMPARE(logicalPixel(image, kNutX + 1, betweenStrings1And2), kNeckFill);
    for (int x : kFretX) {
        // Rows 25, 40, 104 and 119: near both ends of the fret and in two gaps between strings,
        // since on a string the string's grey would cover the black.
        for (int y : {kLinesTop + 1, betweenStrings1And2, betweenStrings5And6, kLinesBottom})
            QCOMPARE(logicalPixel(image, x, y), kFret);
        QCOMPARE(logicalPixel(image, x - 1, betweenStrings1And2), kNeckFill);
        QCOMPARE(logicalPixel(image, x + 1, betweenStrings1And2), kNeckFill);
        // The frets end one row above the border, which must keep its own colour beneath them.
        QCOMPARE(logicalPixel(image, x, kNeckBottom), kNeckBorder);
    }

    // Strings run over the frets; the bass three are twice as thick.
    for (int string = 1; string <= 6; ++string) {
        const int y = kStringY[static_cast<std::size_t>(string - 1)];
        const int width = stringWidth(string);
        // From just inside the left border to the last column before the right one, with frets 1
        // and 11 among them, where the string has to cover the black line.
        for (int x : {kNeckLeft + 2, kNeckLeft + kInside, betweenFrets1And2, kFretX[0], alongNeck, kFretX[10],
                      kNeckRight - 1}) {
            for (int row = 0; row < width; ++row)
                QCOMPARE(logicalPixel(image, x, y + row), kString);
        }
        // The rows right above and below the string must be wood. For string 4, at y 80 and 2
        // thick, these are rows 79 and 82.
        QCOMPARE(logicalPixel(image, betweenFrets1And2, y - 1), kNeckFill);
        QCOMPARE(logicalPixel(image, betweenFrets1And2, y + width), kNeckFill);
        // The string stops at column 543 and leaves the border's column 544 alone.
        QCOMPARE(logicalPixel(image, kNeckRight, y), kNeckBorder);
    }

    // The dots follow the palette, so the colour is read from the window rather than typed.
    const QColor base = m_window->palette().color(QPalette::Base);
    // Offsets from the centre of a dot whose radius is about 8.5 pixels: (-5, -3) is some 6 away
    // and inside, (-10, -10) some 14 away and outside. Both also miss the strings, which cross the
    // dots near their upper and lower edges.
    constexpr QPoint kInsideTheDot(-5, -3);
    constexpr QPoint kOutsideTheDot(-10, -10);
    for (const drawing::Corner &corner : drawing::kDots) {
        const QPoint dot = dotCentre(corner);
        QCOMPARE(logicalPixel(image, dot.x(), dot.y()), base);
        QCOMPARE(logicalPixel(image, dot.x() + kInsideTheDot.x(), dot.y() + kInsideTheDot.y()), base);
        QCOMPARE(logicalPixel(image, dot.x() + kOutsideTheDot.x(), dot.y() + kOutsideTheDot.y()), kNeckFill);
    }
    // The strings are drawn over the dots: the fret-3 dot lies on string 3,
    // the upper fret-12 dot on string 2.
    QCOMPARE(logicalPixel(image, dotCentre(drawing::kDots[0]).x(), kStringY[2]), kString);
    QCOMPARE(logicalPixel(image, dotCentre(drawing::kDots[4]).x(), kStringY[1]), kString);
}

// Finds letters by their darkness in the image, which proves that they are really painted and in
// the right cell, where reading the label's text would not.
void WindowTest::letterInkOnlyInMarkedCells()
{
    // Dark pixels inside a cell's box: the strings are grey and the frets lie
    // outside the boxes, so only a letter is this dark.
    constexpr int kDark = 90;
    const auto inkIn = [](const QImage &image, const QRect &box) {
        int ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                // Takes one device pixel for each logical one, so the count stays comparable
                // between scale factors.
                const QColor colour = image.pixelColor(static_cast<int>(x * image.devicePixelRatio()),
                                                       static_cast<int>(y * image.devicePixelRatio()));
                // All three components have to be dark; the border's orange has no blue but a red
                // of 192, so it never counts.
                ink += colour.red() < kDark && colour.green() < kDark && colour.blue() < kDark;
            }
        }
        return ink;
    };
    // The empty cell at string 3, fret 3 holds part of a string and part of a dot, so a count of 0
    // shows that neither passes for ink.
    QCOMPARE(inkIn(m_window.grabNeck(), cellRect(3, 3)), 0);
    // Each on a string where its fret in standard tuning is that of a dot,
    // or of none.
    struct Mark {
        const char *item;
        NaturalNote note;
        int string;
    };
    constexpr std::array<Mark, 4> kMarks{{
        {"mnuC", NaturalNote::C, 3}, // fret 5, over that fret's dot
        {"mnuF", NaturalNote::F, 4}, // fret 3, over that fret's dot
        {"mnuB", NaturalNote::B, 3}, // fret 4, between dots
        {"mnuG", NaturalNote::G, 6}, // fret 3
    }};
    // All four notes are marked before the one grab; they lie at different frets, so each cell
    // holds only its own letter.
    for (const Mark &mark : kMarks)
        m_window.action(QString::fromLatin1(mark.item))->trigger();
    const QImage image = m_window.grabNeck();
    constexpr int kSomeInk = 5;
    for (const Mark &mark : kMarks) {
        // The fret comes from the typed table: F on string 4 gives 3, which is the cell at (152,
        // 72).
        const int fret = fretsOf(Tuning::Normal, mark.note)[static_cast<std::size_t>(mark.string - 1)];
        QVERIFY2(inkIn(image, cellRect(mark.string, fret)) > kSomeInk, qPrintable(cellName(mark.string, fret)));
    }
    // The letters lie over the dots, not under them: the top square of F's
    // cell on string 4, which the fret-3 dot covers.
    const QRect cell = cellRect(4, 3);
    // The square is 9 by 9, from (152, 72) to (160, 80), and ends at the dot's centre column; the
    // lower part of the cell lies below the dot and would prove nothing.
    const QRect onDot(cell.topLeft(), QSize(cell.width(), cell.width()));
    int inkOnDots = 0;
    for (int y = onDot.top(); y <= onDot.bottom(); ++y) {
        for (int x = onDot.left(); x <= onDot.right(); ++x)
            inkOnDots += image.pixelColor(QPoint(x, y) * image.devicePixelRatio()).lightness() < kDark;
    }
    QVERIFY(inkOnDots > 3);
    QCOMPARE(inkIn(image, cellRect(3, 1)), 0);  // string 3, fret 1 stays empty
    QCOMPARE(inkIn(image, cellRect(6, 12)), 0); // string 6, fret 12 stays empty
}

// C# is the only open name with two characters, so it is the one that could outgrow its cell,
// which is 17 pixels wide.
void WindowTest::sharpNameIsRightAligned()
{
    m_window.action("mnuOpenA")->trigger();
    const QLabel *cell = m_window.cell(2, 0);
    QVERIFY(cell->alignment() & Qt::AlignRight);
    QCOMPARE(cell->geometry(), cellRect(2, 0));
    QVERIFY(cell->fontMetrics().horizontalAdvance(cell->text()) <= cell->width());
}

namespace {

// Each point is a pair of string and position, not a pixel; the result is the union of the cells'
// boxes, and an empty list gives an empty region.
QRegion cells(const QList<QPoint> &stringAndPosition)
{
    QRegion region;
    for (const QPoint &cell : stringAndPosition)
        region += cellRect(cell.x(), cell.y());
    return region;
}

// Pairs each position with its string, so the list needs at least six entries. Frets give the
// cells of one note, and six zeros give the open names.
QList<QPoint> row(const QList<int> &positions) // strings 1 to 6
{
    QList<QPoint> list;
    for (int s = 1; s <= 6; ++s)
        list.append(QPoint(s, positions[s - 1]));
    return list;
}

} // namespace

// Runs commands one after another on the same window and checks for each the exact area repainted,
// the title changes and the check marks that toggled. Each expectation rests on the commands
// before it, so the calls can't be reordered.
void WindowTest::commandsSetOnlyWhatChanged()
{
    int toggles = 0;
    for (const char *name : {"mnuNormal", "mnuOpenA", "mnuOpenG"})
        connect(m_window.action(name), &QAction::toggled, this, [&toggles] { ++toggles; });
    int titles = 0;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&titles] { ++titles; });
    // The cells are transparent labels over the neck, so every cell that
    // changes repaints the neck beneath it, and nothing else should be
    // repainted.
    PaintRecorder recorder;
    // The filter sits on the parent of the labels: its paint events carry, in client coordinates,
    // the region that a changed label makes it draw again.
    m_window->centralWidget()->installEventFilter(&recorder);
    // A widget asks for its repaint by a posted event: once the posted
    // events are handled, everything asked for until then is painted.
    QCoreApplication::sendPostedEvents();

    // Resets the recorder and both counters, triggers one command and lets its repaint happen. The
    // region must match exactly, so a cell repainted without need fails just as a missed one does;
    // the warning tells which area it was, as the returned bool can't.
    const auto run = [&](const char *command, const QRegion &expected, int expectedTitles, int expectedToggles) {
        recorder.painted = QRegion();
        titles = toggles = 0;
        m_window.action(command)->trigger();
        QCoreApplication::sendPostedEvents();
        if (recorder.painted != expected)
            qWarning() << command << "repainted" << recorder.painted << "instead of" << expected;
        return recorder.painted == expected && titles == expectedTitles && toggles == expectedToggles;
    };

    const QList<QPoint> aStandard = row(toList(fretsOf(Tuning::Normal, NaturalNote::A)));
    const QList<QPoint> eStandard = row(toList(fretsOf(Tuning::Normal, NaturalNote::E)));
    QVERIFY(run("mnuA", cells(aStandard), 0, 0));
    // Marking a note a second time sets the same texts, so nothing may be repainted.
    QVERIFY(run("mnuA", {}, 0, 0)); // the same marks again
    // In standard tuning A and E share no fret on any string, so every cell of E is new and no
    // cell of A is touched.
    QVERIFY(run("mnuE", cells(eStandard), 0, 0));
    // B G D become C# A E; one check mark off, one on.
    QVERIFY(run("mnuOpenA", cells({{2, 0}, {3, 0}, {4, 0}}), 1, 2));
    QVERIFY(run("mnuOpenA", {}, 0, 0));
    // Every open name differs between open A and open G (E C# A E A E against D B G D G D), so all
    // six cells at position 0 are repainted.
    QVERIFY(run("mnuOpenG", cells(row({0, 0, 0, 0, 0, 0})), 1, 2));
    // Twelve cells, six for each note. The open names are not cleared, so position 0 is not in the
    // region.
    QVERIFY(run("mnuClear", cells(aStandard + eStandard), 0, 0)); // only the cells that held a letter
    QVERIFY(run("mnuClear", {}, 0, 0));
}

// The cells' face, from the fonts this run is shown: with
// FRETLA_TEST_FONTS=latin-only fontconfig offers DejaVu alone and no
// Japanese face, else the first installed of the Japanese gothics the cells
// ask for.
void WindowTest::cellFace()
{
    // Any cell would do; this one stands for all of them.
    const QLabel *cell = m_window.cell(4, 7);
    const QFontInfo face(cell->font());
    QVERIFY(face.bold());
    QCOMPARE(face.pointSize(), drawing::kFontPoints);
    const QStringList gothics{QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                              QStringLiteral("Noto Sans CJK JP")};
    // The search goes through the list in order, so with several of these families installed the
    // earliest listed is the one expected.
    const auto installed = std::find_if(gothics.begin(), gothics.end(),
                                        [](const QString &family) { return QFontDatabase::hasFamily(family); });
    if (qEnvironmentVariable("FRETLA_TEST_FONTS") == QLatin1String("latin-only")) {
        // A gothic found here means the restriction to DejaVu did not take hold, and the run would
        // be testing the wrong case.
        if (installed != gothics.end())
            QFAIL(qPrintable(*installed + QStringLiteral(" is there all the same")));
        QVERIFY2(face.family().startsWith(QLatin1String("DejaVu")), qPrintable(face.family()));
        return;
    }
    // This has to come before the comparison, which dereferences the iterator.
    QVERIFY2(installed != gothics.end(), "no Japanese gothic here; scripts/setup installs fonts-ipafont-gothic");
    QCOMPARE(face.family(), *installed);
}

// Glyph 0 is a font's "missing glyph" box: every character of the menus and
// the titles must come out as a real glyph of some installed face.
void WindowTest::japaneseTextsHaveEveryGlyph()
{
    if (!QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")))
        QSKIP("no Japanese font here: nothing to draw the texts with");
    QStringList texts;
    for (const char *title : typed::kTitles)
        texts << QString::fromUtf8(title);
    // The texts are taken from the live menus, so a caption added later is covered without a
    // change here.
    for (QAction *menu : m_window->menuBar()->actions()) {
        texts << menu->text();
        for (QAction *item : menu->menu()->actions())
            texts << item->text();
    }
    for (const QString &text : std::as_const(texts)) {
        // Lays the text out with the menu bar's font, as the menus do; characters which that font
        // lacks are looked for in other installed faces, and each face used gives a glyph run of
        // its own.
        QTextLayout layout(text, m_window->menuBar()->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            for (quint32 index : run.glyphIndexes()) {
                QVERIFY2(index != 0,
                         qPrintable(text + QStringLiteral(" has a missing glyph in ") + run.rawFont().familyName()));
                ++glyphs;
            }
        }
        // These texts have no combining characters or surrogate pairs, so each character gives one
        // glyph. The count also catches a layout that yields no glyph runs, where the loop above
        // would check nothing.
        QCOMPARE(glyphs, text.size());
    }
}

// Two monitors side by side on a screen of 2560 x 1024, as RandR may tell
// them: the window is centred on the primary one where it lies whole on the
// screen, and on the whole screen where it does not.
void WindowTest::centredOnThePrimaryMonitor_data()
{
    QTest::addColumn<QRect>("primary");
    // The optional carries the case where no screen size is known. QFETCH needs the exact type of
    // the column, so the rows wrap the size in std::optional.
    QTest::addColumn<std::optional<QSize>>("screen");
    QTest::addColumn<QRect>("centredOn");

    const QSize screen(2560, 1024);
    const QRect whole(QPoint(0, 0), screen);
    // Ends exactly at the screen's right edge, 1280 + 1280 = 2560, so touching the edge still
    // counts as lying on the screen.
    const QRect right(1280, 100, 1280, 800);
    QTest::newRow("primary on the right, lower") << right << std::optional(screen) << right;
    QTest::newRow("primary at the origin")
        << QRect(0, 0, 1280, 1024) << std::optional(screen) << QRect(0, 0, 1280, 1024);
    QTest::newRow("primary filling the screen") << whole << std::optional(screen) << whole;
    QTest::newRow("primary beyond the screen's right edge")
        << QRect(3000, 100, 1280, 800) << std::optional(screen) << whole;
    // Starts on the screen but ends at 2000 + 1280 = 3280, beyond 2560; being partly on the screen
    // isn't enough.
    QTest::newRow("primary partly off the screen") << QRect(2000, 100, 1280, 800) << std::optional(screen) << whole;
    QTest::newRow("primary above and left of the screen")
        << QRect(-500, -500, 300, 300) << std::optional(screen) << whole;
    // Its corner lies on the screen, but there is no area to centre in, so the whole screen is
    // used.
    QTest::newRow("primary of no area") << QRect(1280, 100, 0, 0) << std::optional(screen) << whole;
    // With no screen size there is nothing to test the primary against, so it is returned
    // unchanged.
    QTest::newRow("no screen told: the primary as it is") << right << std::optional<QSize>() << right;
}

void WindowTest::centredOnThePrimaryMonitor()
{
    QFETCH(QRect, primary);
    QFETCH(std::optional<QSize>, screen);
    QFETCH(QRect, centredOn);
    // Calls the calculation directly with made-up geometry, so the result doesn't depend on the
    // monitors of the machine that runs the test.
    QCOMPARE(WindowPlacement::centringArea(primary, screen), centredOn);
}

// Makes main() with a QApplication, which the widgets need. WindowTest has its Q_OBJECT in a
// source file, so moc's output for it has to be included at the end of this same file, after the
// class.
QTEST_MAIN(WindowTest)
#include "window_test.moc"

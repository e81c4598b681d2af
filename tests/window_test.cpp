#include "window_fixture.h"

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

#include <cmath>

namespace {

// The neck in logical pixels, read off the drawing rather than taken from
// the program's own constants.
constexpr int kNutX = 40;
constexpr std::array kFretX{88, 136, 184, 232, 280, 320, 360, 400, 440, 480, 512};
constexpr int kLinesTop = 24;
constexpr int kLinesBottom = 119; // last pixel row of the nut and frets
constexpr std::array kStringY{32, 48, 64, 80, 96, 112};
constexpr std::array kStringWidth{1, 1, 1, 2, 2, 2};
constexpr int kNeckLeft = 32, kNeckTop = 24, kNeckRight = 544, kNeckBottom = 120;
struct Point {
    int x;
    int y;
};
constexpr std::array<Point, 6> kDotCentres{{{160, 72}, {256, 72}, {344, 72}, {424, 72}, {528, 56}, {528, 88}}};

const QColor kBackground(224, 224, 224);
const QColor kFill(255, 192, 128);
const QColor kBorder(192, 64, 0);
const QColor kBlack(0, 0, 0);
const QColor kGrey(128, 128, 128);

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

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
    void cellFaceIsAJapaneseGothicWhereInstalled();
    void japaneseTextsHaveEveryGlyph();

private:
    TestWindow m_window;
};

void WindowTest::init()
{
    QVERIFY(m_window.show());
}

void WindowTest::cleanup()
{
    m_window.close();
}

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
        QCOMPARE(actions.size(), items[m].size());
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]->objectName(), items[m][i]);
            QCOMPARE(actions[i]->text(), itemCaptions[m][i]);
            QVERIFY(!actions[i]->isSeparator());
            QVERIFY(actions[i]->shortcut().isEmpty());
            QVERIFY(!actions[i]->text().contains(QLatin1Char('&')));
            QVERIFY(actions[i]->isEnabled() && actions[i]->isVisible());
            QCOMPARE(actions[i]->isCheckable(), m == 1);
            QCOMPARE(actions[i]->isChecked(), m == 1 && i == 0);
        }
    }
    QActionGroup *group = m_window.action("mnuNormal")->actionGroup();
    QVERIFY(group);
    QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    QCOMPARE(group->actions().size(), 3);
}

void WindowTest::startState()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Fretla(ノーマル)"));
    const QStringList names{QStringLiteral("E"), QStringLiteral("B"), QStringLiteral("G"),
                            QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("E")};
    for (int s = 1; s <= 6; ++s) {
        QCOMPARE(m_window.text(s, 0), names[s - 1]);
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

    QTest::newRow("A in standard") << "mnuNormal"
                                   << "A" << QList<int>{5, 10, 2, 7, 12, 5};
    QTest::newRow("E in standard reaches fret 12") << "mnuNormal"
                                                   << "E" << QList<int>{12, 5, 9, 2, 7, 12};
    QTest::newRow("C in standard") << "mnuNormal"
                                   << "C" << QList<int>{8, 1, 5, 10, 3, 8};
    QTest::newRow("D in open A") << "mnuOpenA"
                                 << "D" << QList<int>{10, 1, 5, 10, 5, 10};
    QTest::newRow("C in open A") << "mnuOpenA"
                                 << "C" << QList<int>{8, 11, 3, 8, 3, 8};
    QTest::newRow("A in open G") << "mnuOpenG"
                                 << "A" << QList<int>{7, 10, 2, 7, 2, 7};
    QTest::newRow("B in open G") << "mnuOpenG"
                                 << "B" << QList<int>{9, 12, 4, 9, 4, 9};
}

void WindowTest::noteCommands()
{
    QFETCH(QString, tuning);
    QFETCH(QString, note);
    QFETCH(QList<int>, frets);
    m_window.action(tuning)->trigger();
    m_window.action("mnu" + note)->trigger();
    for (int s = 1; s <= 6; ++s) {
        for (int p = 1; p <= 12; ++p)
            QCOMPARE(m_window.text(s, p), p == frets[s - 1] ? note : QString());
    }
}

void WindowTest::tuningKeepsMarksAndMovesTheCheck()
{
    m_window.action("mnuA")->trigger();
    m_window.action("mnuOpenA")->trigger();
    QCOMPARE(m_window->windowTitle(), QString::fromUtf8("Fretla(オープン\xEF\xBC\xA1)"));
    QCOMPARE(m_window.text(2, 0), QStringLiteral("C#"));
    QVERIFY(!m_window.action("mnuNormal")->isChecked());
    QVERIFY(m_window.action("mnuOpenA")->isChecked());
    QVERIFY(!m_window.action("mnuOpenG")->isChecked());
    QCOMPARE(m_window.text(2, 10), QStringLiteral("A")); // the standard-tuning mark stays
    m_window.action("mnuA")->trigger();
    int marks = 0;
    for (int s = 1; s <= 6; ++s) {
        for (int p = 1; p <= 12; ++p)
            marks += m_window.text(s, p) == QStringLiteral("A");
    }
    QCOMPARE(marks, 9);

    m_window.action("mnuOpenG")->trigger();
    QCOMPARE(m_window->windowTitle(), QString::fromUtf8("Fretla(オープン\xEF\xBC\xA7)"));
    QVERIFY(m_window.action("mnuOpenG")->isChecked());
    QVERIFY(!m_window.action("mnuOpenA")->isChecked());
    const QStringList names{QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("G"),
                            QStringLiteral("D"), QStringLiteral("G"), QStringLiteral("D")};
    for (int s = 1; s <= 6; ++s)
        QCOMPARE(m_window.text(s, 0), names[s - 1]);
}

void WindowTest::clickingTheCheckedTuningChangesNothing()
{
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
    const QImage empty = m_window.grabNeck();
    m_window.action("mnuClear")->trigger(); // on an empty neck: nothing changes
    QCOMPARE(m_window.grabNeck(), empty);
    m_window.action("mnuF")->trigger();
    m_window.action("mnuB")->trigger();
    QVERIFY(m_window.grabNeck() != empty);
    m_window.action("mnuClear")->trigger();
    QCOMPARE(m_window.grabNeck(), empty);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Fretla(ノーマル)"));
}

void WindowTest::endClosesTheWindow()
{
    m_window.action("mnuEnd")->trigger();
    QVERIFY(!m_window->isVisible());
}

void WindowTest::clientAreaAndFixedSize()
{
    QWidget *client = m_window->centralWidget();
    QCOMPARE(client->size(), QSize(565, 160));
    QCOMPARE(client->y(), m_window->menuBar()->height());
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QCOMPARE(m_window->size(), QSize(565, 160 + m_window->menuBar()->height()));
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

void WindowTest::drawnNeck()
{
    const QImage image = m_window.grabNeck();
    QCOMPARE(image.size(), QSize(565, 160) * image.devicePixelRatio());

    QCOMPARE(logicalPixel(image, 5, 5), kBackground);
    QCOMPARE(logicalPixel(image, 560, 150), kBackground);
    QCOMPARE(logicalPixel(image, 31, 70), kBackground);
    QCOMPARE(logicalPixel(image, 545, 70), kBackground);
    QCOMPARE(logicalPixel(image, 300, 121), kBackground);

    // Border on all four sides, wood inside it.
    QCOMPARE(logicalPixel(image, kNeckLeft, 70), kBorder);
    QCOMPARE(logicalPixel(image, kNeckRight, 70), kBorder);
    QCOMPARE(logicalPixel(image, 300, kNeckTop), kBorder);
    QCOMPARE(logicalPixel(image, 300, kNeckBottom), kBorder);
    QCOMPARE(logicalPixel(image, 36, 28), kFill);
    QCOMPARE(logicalPixel(image, 543, 119), kFill);

    // The nut and the frets: one pixel wide, wood on either side.
    QCOMPARE(logicalPixel(image, kNutX, 40), kBorder);
    QCOMPARE(logicalPixel(image, kNutX, kLinesBottom), kBorder);
    QCOMPARE(logicalPixel(image, kNutX - 1, 40), kFill);
    QCOMPARE(logicalPixel(image, kNutX + 1, 40), kFill);
    for (int x : kFretX) {
        for (int y : {kLinesTop + 1, 40, 104, kLinesBottom})
            QCOMPARE(logicalPixel(image, x, y), kBlack);
        QCOMPARE(logicalPixel(image, x - 1, 40), kFill);
        QCOMPARE(logicalPixel(image, x + 1, 40), kFill);
        QCOMPARE(logicalPixel(image, x, kNeckBottom), kBorder);
    }

    // Strings run over the frets; the bass three are twice as thick.
    for (std::size_t s = 0; s < kStringY.size(); ++s) {
        const int y = kStringY[s];
        for (int x : {34, 36, 100, kFretX[0], 300, kFretX[10], 543}) {
            for (int row = 0; row < kStringWidth[s]; ++row)
                QCOMPARE(logicalPixel(image, x, y + row), kGrey);
        }
        QCOMPARE(logicalPixel(image, 100, y - 1), kFill);
        QCOMPARE(logicalPixel(image, 100, y + kStringWidth[s]), kFill);
        QCOMPARE(logicalPixel(image, kNeckRight, y), kBorder);
    }

    const QColor base = m_window->palette().color(QPalette::Base);
    for (const Point &dot : kDotCentres) {
        QCOMPARE(logicalPixel(image, dot.x, dot.y), base);
        QCOMPARE(logicalPixel(image, dot.x - 5, dot.y - 3), base);
        QCOMPARE(logicalPixel(image, dot.x - 10, dot.y - 10), kFill); // outside the circle
    }
    // The strings are drawn over the dots.
    QCOMPARE(logicalPixel(image, 160, 64), kGrey);
    QCOMPARE(logicalPixel(image, 528, 48), kGrey);
}

void WindowTest::letterInkOnlyInMarkedCells()
{
    // Dark pixels inside a cell's box: the strings are grey and the frets lie
    // outside the boxes, so only a letter is this dark.
    const auto inkIn = [](const QImage &image, int left, int top) {
        int ink = 0;
        for (int y = top; y < top + 17; ++y) {
            for (int x = left; x < left + 9; ++x) {
                const QColor colour = image.pixelColor(static_cast<int>(x * image.devicePixelRatio()),
                                                       static_cast<int>(y * image.devicePixelRatio()));
                ink += colour.red() < 90 && colour.green() < 90 && colour.blue() < 90;
            }
        }
        return ink;
    };
    QCOMPARE(inkIn(m_window.grabNeck(), 152, 56), 0);
    m_window.action("mnuC")->trigger(); // string 3 at fret 5, over that fret's dot
    m_window.action("mnuF")->trigger(); // string 4 at fret 3, over that fret's dot
    m_window.action("mnuB")->trigger(); // string 3 at fret 4, between dots
    m_window.action("mnuG")->trigger(); // string 6 at fret 3
    const QImage image = m_window.grabNeck();
    QVERIFY(inkIn(image, 248, 56) > 5);
    QVERIFY(inkIn(image, 152, 72) > 5);
    QVERIFY(inkIn(image, 200, 56) > 5);
    QVERIFY(inkIn(image, 152, 104) > 5);
    // The letters lie over the dots, not under them.
    int inkOnDots = 0;
    for (int y = 72; y < 81; ++y) {
        for (int x = 152; x < 161; ++x)
            inkOnDots += image.pixelColor(QPoint(x, y) * image.devicePixelRatio()).lightness() < 90;
    }
    QVERIFY(inkOnDots > 3);
    QCOMPARE(inkIn(image, 56, 56), 0);   // string 3, fret 1 stays empty
    QCOMPARE(inkIn(image, 520, 104), 0); // string 6, fret 12 stays empty
}

void WindowTest::sharpNameIsRightAligned()
{
    m_window.action("mnuOpenA")->trigger();
    const QLabel *cell = m_window.cell(2, 0);
    QVERIFY(cell->alignment() & Qt::AlignRight);
    QCOMPARE(cell->geometry(), QRect(16, 40, 17, 17));
    QVERIFY(cell->fontMetrics().horizontalAdvance(cell->text()) <= cell->width());
}

namespace {

// Cell rectangles in logical pixels, read off the drawing.
constexpr std::array kRowTop{24, 40, 56, 72, 88, 104};
constexpr std::array kFretCellLeft{56, 104, 152, 200, 248, 296, 336, 376, 416, 456, 488, 520};

QRect cellRect(int string, int position)
{
    if (position == 0)
        return {16, kRowTop[string - 1], 17, 17};
    return {kFretCellLeft[position - 1], kRowTop[string - 1], 9, 17};
}

QRegion cells(const QList<QPoint> &stringAndPosition)
{
    QRegion region;
    for (const QPoint &cell : stringAndPosition)
        region += cellRect(cell.x(), cell.y());
    return region;
}

QList<QPoint> row(const QList<int> &positions) // strings 1 to 6
{
    QList<QPoint> list;
    for (int s = 1; s <= 6; ++s)
        list.append(QPoint(s, positions[s - 1]));
    return list;
}

} // namespace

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
    m_window->centralWidget()->installEventFilter(&recorder);
    QTest::qWait(50);

    const auto run = [&](const char *command, const QRegion &expected, int expectedTitles, int expectedToggles) {
        recorder.painted = QRegion();
        titles = toggles = 0;
        m_window.action(command)->trigger();
        if (!expected.isEmpty() && !QTest::qWaitFor([&] { return !recorder.painted.isEmpty(); }, 2000))
            return false;
        QTest::qWait(20);
        if (recorder.painted != expected)
            qWarning() << command << "repainted" << recorder.painted << "instead of" << expected;
        return recorder.painted == expected && titles == expectedTitles && toggles == expectedToggles;
    };

    const QList<QPoint> aStandard = row({5, 10, 2, 7, 12, 5});
    const QList<QPoint> eStandard = row({12, 5, 9, 2, 7, 12});
    QVERIFY(run("mnuA", cells(aStandard), 0, 0));
    QVERIFY(run("mnuA", {}, 0, 0)); // the same marks again
    QVERIFY(run("mnuE", cells(eStandard), 0, 0));
    // B G D become C# A E; one check mark off, one on.
    QVERIFY(run("mnuOpenA", cells({{2, 0}, {3, 0}, {4, 0}}), 1, 2));
    QVERIFY(run("mnuOpenA", {}, 0, 0));
    QVERIFY(run("mnuOpenG", cells(row({0, 0, 0, 0, 0, 0})), 1, 2));
    QVERIFY(run("mnuClear", cells(aStandard + eStandard), 0, 0)); // only the cells that held a letter
    QVERIFY(run("mnuClear", {}, 0, 0));
}

void WindowTest::cellFaceIsAJapaneseGothicWhereInstalled()
{
    const QLabel *cell = m_window.cell(4, 7);
    const QFontInfo face(cell->font());
    qInfo() << "cell face:" << face.family();
    QVERIFY(face.bold());
    QCOMPARE(face.pointSize(), 9);
    const QStringList gothics{QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                              QStringLiteral("Noto Sans CJK JP")};
    for (const QString &gothic : gothics) {
        if (QFontDatabase::hasFamily(gothic)) {
            QCOMPARE(face.family(), gothic);
            return;
        }
    }
    QVERIFY(!face.family().isEmpty()); // none installed: any face will do
}

// Glyph 0 is a font's "missing glyph" box: every character of the menus and
// the titles must come out as a real glyph of some installed face.
void WindowTest::japaneseTextsHaveEveryGlyph()
{
    if (!QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")))
        QSKIP("no Japanese font here: nothing to draw the texts with");
    QStringList texts{QStringLiteral("Fretla(ノーマル)"), QString::fromUtf8("Fretla(オープン\xEF\xBC\xA1)"),
                      QString::fromUtf8("Fretla(オープン\xEF\xBC\xA7)")};
    for (QAction *menu : m_window->menuBar()->actions()) {
        texts << menu->text();
        for (QAction *item : menu->menu()->actions())
            texts << item->text();
    }
    for (const QString &text : std::as_const(texts)) {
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
        QCOMPARE(glyphs, text.size());
    }
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"

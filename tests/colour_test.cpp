#include "typed_drawing.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>

// Every text of the window against what it sits on, in light and dark
// schemes: the ink actually drawn, measured by the WCAG contrast ratio.
namespace {

constexpr double kSmallTextContrast = 4.5;

struct Ink {
    double contrast = 0; // of the most contrasting ink pixel against what lies under it
    QColor colour;       // that pixel
    QColor under;        // and what it covers
    // The least contrast between the glyphs' solid ink and the pixels drawn
    // next to it, over the background, the wood and the dots; the lines a
    // text crosses (strings, the neck's border) do not count. 21 if none.
    double edge = 21;
    double edgeOnDots = 21; // the same where the dots lie under the text
};

// Colours of the lines a text may cross.
const QList<QColor> kLines{drawing::kString, drawing::kNeckBorder, drawing::kFret};

} // namespace

class ColourTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void textsContrast_data();
    void textsContrast();
    void systemTextColourKeptWhereItContrasts();
    void menusAndDotsFollowTheScheme();
    void schemeChangedWhileRunning();

private:
    void makeWindow(const QPalette &palette);
    Ink inkOf(QLabel *label) const;
    QList<QLabel *> shown(int firstString, int lastString, int firstPosition, int lastPosition) const;
    void checkAllTexts(const char *scheme);

    QPalette m_systemPalette;
    TestWindow m_window;
};

void ColourTest::initTestCase()
{
    m_systemPalette = QApplication::palette();
}

void ColourTest::cleanup()
{
    m_window.close();
    QApplication::setPalette(m_systemPalette);
}

// The scheme is in place before the window is made, as at a real start.
void ColourTest::makeWindow(const QPalette &palette)
{
    QApplication::setPalette(palette);
    QVERIFY(m_window.show());
}

// The labels Label<s>(p) in the given ranges that show a text; Label7 are the
// fret numbers.
QList<QLabel *> ColourTest::shown(int firstString, int lastString, int firstPosition, int lastPosition) const
{
    QList<QLabel *> found;
    for (int s = firstString; s <= lastString; ++s) {
        for (int p = firstPosition; p <= lastPosition; ++p) {
            QLabel *label = m_window.cell(s, p);
            if (!label->text().isEmpty())
                found.append(label);
        }
    }
    return found;
}

// Grabs the neck with the label shown and hidden: the pixels that differ are
// its ink, the hidden grab is what the ink sits on.
Ink ColourTest::inkOf(QLabel *label) const
{
    const QImage shown = m_window.grabNeck();
    label->hide();
    const QImage hidden = m_window.grabNeck();
    label->show();
    const double ratio = shown.devicePixelRatio();
    const QRect box(QPoint(static_cast<int>(label->x() * ratio), static_cast<int>(label->y() * ratio)),
                    label->size() * ratio);
    const QColor dot = m_window->centralWidget()->palette().color(QPalette::Base);
    // 255 where a pixel is solid ink, 0 outside the glyphs.
    const QImage coverage = plainText(label, label->size(), ratio);
    constexpr int kSolid = 240;
    Ink ink;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor colour = shown.pixelColor(x, y);
            const QColor under = hidden.pixelColor(x, y);
            if (colour == under)
                continue;
            const double ratioHere = contrast(colour, under);
            if (ratioHere > ink.contrast)
                ink = {ratioHere, colour, under};
        }
    }
    for (int y = 0; y < coverage.height(); ++y) {
        for (int x = 0; x < coverage.width(); ++x) {
            if (qAlpha(coverage.pixel(x, y)) < kSolid)
                continue;
            const QColor solid = shown.pixelColor(box.topLeft() + QPoint(x, y));
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint next(x + dx, y + dy);
                    if (!coverage.rect().contains(next) || qAlpha(coverage.pixel(next)) != 0)
                        continue;
                    const QColor under = hidden.pixelColor(box.topLeft() + next);
                    if (kLines.contains(under))
                        continue;
                    const double ratioHere = contrast(solid, shown.pixelColor(box.topLeft() + next));
                    ink.edge = std::min(ink.edge, ratioHere);
                    if (under == dot)
                        ink.edgeOnDots = std::min(ink.edgeOnDots, ratioHere);
                }
            }
        }
    }
    return ink;
}

void ColourTest::checkAllTexts(const char *scheme)
{
    m_window.markEveryNote();
    struct Kind {
        const char *name;
        QList<QLabel *> labels;
    };
    const QList<Kind> kinds{{"open-string name", shown(1, 6, 0, 0)},
                            {"fret letter", shown(1, 6, 1, 12)},
                            {"fret number", shown(7, 7, 0, 11)}};
    for (const Kind &kind : kinds) {
        QVERIFY(!kind.labels.isEmpty());
        double lowest = 21;
        double lowestEdge = 21;
        double lowestOnDots = 21;
        Ink worst;
        for (QLabel *label : kind.labels) {
            const Ink ink = inkOf(label);
            QVERIFY2(ink.contrast > 1, qPrintable(label->objectName() + QStringLiteral(" draws no ink")));
            if (ink.contrast < lowest) {
                lowest = ink.contrast;
                worst = ink;
            }
            lowestEdge = std::min(lowestEdge, ink.edge);
            lowestOnDots = std::min(lowestOnDots, ink.edgeOnDots);
            const QString where = QStringLiteral("%1 %2: ").arg(QLatin1String(kind.name), label->objectName());
            QVERIFY2(ink.contrast >= kSmallTextContrast,
                     qPrintable(where
                                + QStringLiteral("ink %1 on %2 is %3:1")
                                      .arg(ink.colour.name(), ink.under.name())
                                      .arg(ink.contrast, 0, 'f', 2)));
            QVERIFY2(
                ink.edge >= kSmallTextContrast,
                qPrintable(where + QStringLiteral("ink against what it touches is %1:1").arg(ink.edge, 0, 'f', 2)));
        }
        qInfo("%s scheme, %s: lowest contrast %.2f:1 (ink %s on %s), at the glyphs' edges %.2f:1, "
              "over the dots %.2f:1",
              scheme, kind.name, lowest, qPrintable(worst.colour.name()), qPrintable(worst.under.name()), lowestEdge,
              lowestOnDots);
    }
}

void ColourTest::textsContrast_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("system") << QApplication::palette();
    QTest::newRow("style's light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << darkPalette();
    QTest::newRow("light with grey text") << greyTextPalette();
}

void ColourTest::textsContrast()
{
    QFETCH(QPalette, palette);
    makeWindow(palette);
    checkAllTexts(QTest::currentDataTag());
}

// Where the scheme's own text colour reads well on the fixed colours, the
// texts are drawn in it.
void ColourTest::systemTextColourKeptWhereItContrasts()
{
    const QPalette grey = greyTextPalette();
    makeWindow(grey);
    m_window.markEveryNote();
    const QColor wanted = grey.color(QPalette::WindowText);
    for (QLabel *label : shown(1, 6, 0, 12) + shown(7, 7, 0, 11)) {
        const Ink ink = inkOf(label);
        // The darkest ink is the text colour, give or take the rounding of
        // glyph coverage.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
        QVERIFY2(near(ink.colour.red(), wanted.red()) && near(ink.colour.green(), wanted.green())
                     && near(ink.colour.blue(), wanted.blue()),
                 qPrintable(label->objectName() + QStringLiteral(" drawn in ") + ink.colour.name()));
    }
}

// The fixed colours stay fixed; the menus and the dots are the scheme's.
void ColourTest::menusAndDotsFollowTheScheme()
{
    const QPalette dark = darkPalette();
    makeWindow(dark);
    QCOMPARE(m_window->menuBar()->palette().color(QPalette::Window), dark.color(QPalette::Window));
    QCOMPARE(m_window->menuBar()->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    // Points in twips, which are 1/1440 inch at the window's DPI.
    const QImage image = m_window->centralWidget()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const int dpi = m_window->logicalDpiY();
    const auto at = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * dpi / drawing::kTwipsPerInch * ratio); };
    using drawing::kNeckLeft, drawing::kNeckTop;
    QCOMPARE(at(kNeckLeft / 2, kNeckTop / 2), drawing::kBackground); // the margin above and left of the neck
    constexpr int kIntoTheWood = 60;
    QCOMPARE(at(kNeckLeft + kIntoTheWood, kNeckTop + kIntoTheWood), drawing::kNeckFill);
    const drawing::Corner fret3 = drawing::kDots[0];
    const int radius = drawing::kDotDiameter / 2;
    QCOMPARE(at(fret3.left + radius, fret3.top + radius), dark.color(QPalette::Base)); // the middle of the fret-3 dot
}

void ColourTest::schemeChangedWhileRunning()
{
    makeWindow(m_systemPalette);
    // The window takes a new scheme, and the neck its colours from the
    // window, as the change is sent.
    for (const auto &[scheme, name] :
         {std::pair{darkPalette(), "changed to dark"}, std::pair{greyTextPalette(), "changed back to light"}}) {
        QApplication::setPalette(scheme);
        QTRY_COMPARE(m_window->palette().color(QPalette::WindowText), scheme.color(QPalette::WindowText));
        checkAllTexts(name);
    }
}

QTEST_MAIN(ColourTest)
#include "colour_test.moc"

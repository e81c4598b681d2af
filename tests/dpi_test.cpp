#include "typed_drawing.h"
#include "window_fixture.h"

#include <QAction>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <array>
#include <cmath>

// The window at the DPI and scale its test run sets: FRETLA_TEST_DPI is the
// logical DPI and FRETLA_TEST_RATIO the device pixel ratio that the run's
// environment should give. Lengths are typed in twips from the drawing;
// pixels = twips x DPI / 1440, exactly where that is a whole pixel.
namespace {

using namespace drawing;

// Antialiasing may leave a column of ink this faint outside a cell: less
// than a twentieth of a pixel's coverage, which no one can see.
constexpr int kInvisible = 13;

constexpr int kPointsPerInch = 72;

} // namespace

class DpiTest : public WindowTestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void runsAtTheDpiAndScaleAsked();
    void windowSizeFollowsTheDpi();
    void linesAreWholePixelsWhereTheTwipsSay();
    void cellsLieWhereTheTwipsSay();
    void fontsAreNinePointsAtTheDpi();
    void noTextIsClipped();

private:
    // Whether pixels lies within one pixel of twips, and on it where the
    // twips fall on a whole pixel.
    bool at(int pixels, int twips) const;
    LineWidths widths() const;
    void checkUnclipped(QLabel *cell);

    int m_dpi = 0;
    double m_ratio = 0;
};

void DpiTest::initTestCase()
{
    m_dpi = qEnvironmentVariableIntValue("FRETLA_TEST_DPI");
    m_ratio = qEnvironmentVariable("FRETLA_TEST_RATIO", QStringLiteral("1")).toDouble();
    QVERIFY2(m_dpi > 0, "FRETLA_TEST_DPI names the logical DPI this run expects");
}

bool DpiTest::at(int pixels, int twips) const
{
    return std::abs(pixels * kTwipsPerInch - twips * m_dpi) < kTwipsPerInch;
}

LineWidths DpiTest::widths() const
{
    for (const LineWidths &row : kLineWidths) {
        if (row.dpi == m_dpi)
            return row;
    }
    qFatal("no line widths typed for %d dpi", m_dpi);
}

// The environment did what the run's name says, or the run tests nothing.
void DpiTest::runsAtTheDpiAndScaleAsked()
{
    QCOMPARE(m_window->logicalDpiY(), m_dpi);
    QCOMPARE(m_window->centralWidget()->logicalDpiY(), m_dpi);
    QCOMPARE(m_window->devicePixelRatioF(), m_ratio);
}

void DpiTest::windowSizeFollowsTheDpi()
{
    QWidget *client = m_window->centralWidget();
    QVERIFY2(at(client->width(), kClientWidth), qPrintable(QString::number(client->width())));
    QVERIFY2(at(client->height(), kClientHeight), qPrintable(QString::number(client->height())));
    QCOMPARE(m_window->size(), QSize(client->width(), client->height() + m_window->menuBar()->height()));
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QCOMPARE(m_window->grab().size(), m_window->size() * m_ratio);
}

namespace {

struct Span {
    int first; // logical pixels
    int width;
};

// Device pixels wholly inside a logical span are the line's colour, and the
// pixels around it are either the line or what lies beside it: whole device
// pixels, no blended edge.
QString checkLine(const QImage &image, Qt::Orientation orientation, Span span, int across, const QColor &line,
                  const QColor &beside)
{
    const double ratio = image.devicePixelRatio();
    const auto pixel = [&](int device) {
        const int a = static_cast<int>(std::floor((across + 0.5) * ratio));
        return orientation == Qt::Vertical ? image.pixelColor(device, a) : image.pixelColor(a, device);
    };
    const int inFirst = static_cast<int>(std::ceil(span.first * ratio));
    const int inLast = static_cast<int>(std::floor((span.first + span.width) * ratio)) - 1;
    for (int d = inFirst - 2; d <= inLast + 2; ++d) {
        const QColor colour = pixel(d);
        const bool inside = d >= inFirst && d <= inLast;
        const bool outside = d < static_cast<int>(std::floor(span.first * ratio))
            || d >= static_cast<int>(std::ceil((span.first + span.width) * ratio));
        if ((inside && colour != line) || (outside && colour != beside) || (colour != line && colour != beside))
            return QStringLiteral("device pixel %1 is %2 (line %3 from %4, %5 wide)")
                .arg(d)
                .arg(colour.name(), line.name())
                .arg(span.first)
                .arg(span.width);
    }
    return {};
}

} // namespace

void DpiTest::linesAreWholePixelsWhereTheTwipsSay()
{
    const QImage image = m_window.grabNeck();
    const LineWidths width = widths();
    // Find each line by its colour near where the twips put it, then check
    // that it is there, as wide as it should be and sharp.
    const auto find = [&](Qt::Orientation orientation, int twips, int across, const QColor &colour) {
        const int guess = twips * m_dpi / kTwipsPerInch;
        for (int p = guess - 1; p <= guess + 1; ++p) {
            const int a = static_cast<int>(std::floor((across + 0.5) * m_ratio));
            const int d = static_cast<int>(std::floor((p + 0.5) * m_ratio));
            const QColor found = orientation == Qt::Vertical ? image.pixelColor(d, a) : image.pixelColor(a, d);
            if (found == colour)
                return p;
        }
        return -1;
    };
    const int middle = (kStringY[0] + kStringY[1]) / 2 * m_dpi / kTwipsPerInch; // between strings 1 and 2
    const int nut = find(Qt::Vertical, kNutX, middle, kNeckBorder);
    QVERIFY2(at(nut, kNutX), qPrintable(QString::number(nut)));
    QCOMPARE(checkLine(image, Qt::Vertical, {nut, width.thin}, middle, kNeckBorder, kNeckFill), QString());
    for (int twips : kFretX) {
        const int x = find(Qt::Vertical, twips, middle, kFret);
        QVERIFY2(at(x, twips), qPrintable(QStringLiteral("fret at %1 drawn at %2").arg(twips).arg(x)));
        QCOMPARE(checkLine(image, Qt::Vertical, {x, width.thin}, middle, kFret, kNeckFill), QString());
    }
    const int betweenFrets = (kFretX[0] + kFretX[1]) / 2 * m_dpi / kTwipsPerInch;
    for (std::size_t s = 0; s < kStringY.size(); ++s) {
        const int y = find(Qt::Horizontal, kStringY[s], betweenFrets, kString);
        QVERIFY2(at(y, kStringY[s]), qPrintable(QStringLiteral("string %1 at %2").arg(s + 1).arg(y)));
        QCOMPARE(checkLine(image, Qt::Horizontal, {y, s + 1 < kThickFromString ? width.thin : width.thick},
                           betweenFrets, kString, kNeckFill),
                 QString());
    }

    // The neck's border, its corners and the ends of the lines.
    const auto logical = [&](int x, int y) {
        return image.pixelColor(static_cast<int>(std::floor((x + 0.5) * m_ratio)),
                                static_cast<int>(std::floor((y + 0.5) * m_ratio)));
    };
    const int left = kNeckLeft * m_dpi / kTwipsPerInch;
    const int top = kNeckTop * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(left - 1, middle), kBackground);
    QCOMPARE(logical(left, middle), kNeckBorder);
    QCOMPARE(logical(left + width.thin - 1, middle), kNeckBorder);
    QCOMPARE(logical(left + width.thin, middle), kNeckFill);
    QCOMPARE(logical(betweenFrets, top), kNeckBorder);
    QCOMPARE(logical(betweenFrets, top - 1), kBackground);
    QCOMPARE(logical(betweenFrets, top + width.thin), kNeckFill);
    const int right = kNeckRight * m_dpi / kTwipsPerInch; // within a pixel
    const int bottom = kNeckBottom * m_dpi / kTwipsPerInch;
    for (int x = right - width.thin - 1; x <= right + 1; ++x)
        QVERIFY(logical(x, middle) == kNeckBorder || logical(x, middle) == kNeckFill
                || logical(x, middle) == kBackground);
    QCOMPARE(logical(right - width.thin - 2, middle), kNeckFill);
    QCOMPARE(logical(right + 2, middle), kBackground);
    QCOMPARE(logical(betweenFrets, bottom - width.thin - 2), kNeckFill);
    QCOMPARE(logical(betweenFrets, bottom + 2), kBackground);
    const int stringStart = kStringLeft * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(stringStart, kStringY[0] * m_dpi / kTwipsPerInch), kString); // over the border
    const int stringEnd = kStringRight * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(stringEnd - 1, kStringY[0] * m_dpi / kTwipsPerInch), kString); // the strings reach the border
    const int linesBottom = kLinesBottom * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(nut, linesBottom - 1), kNeckBorder);
    QCOMPARE(logical(kFretX[0] * m_dpi / kTwipsPerInch, linesBottom - 1), kFret);
    QCOMPARE(logical(kFretX[0] * m_dpi / kTwipsPerInch, kLinesTop * m_dpi / kTwipsPerInch + width.thin), kFret);
}

void DpiTest::cellsLieWhereTheTwipsSay()
{
    const auto placed = [&](int string, int position) {
        const QRect box = m_window.cell(string, position)->geometry();
        const Box twips = cellBox(string, position);
        const bool there = at(box.left(), twips.left) && at(box.top(), twips.top)
            && at(box.left() + box.width(), twips.left + twips.width)
            && at(box.top() + box.height(), twips.top + twips.height);
        if (!there)
            qWarning() << cellName(string, position) << box;
        return there;
    };
    for (int string = 1; string <= 6; ++string) {
        for (int position = 0; position <= 12; ++position)
            QVERIFY(placed(string, position));
    }
    constexpr int kNumbers = 7;
    for (int index = 0; index < 12; ++index)
        QVERIFY(placed(kNumbers, index));
}

// A font shrunk to fit would pass the clipping test; these are the sizes.
void DpiTest::fontsAreNinePointsAtTheDpi()
{
    const int pixels = static_cast<int>(std::lround(double(kFontPoints) * m_dpi / kPointsPerInch));
    for (const QString &name :
         {QStringLiteral("Label4(7)"), QStringLiteral("Label1(0)"), QStringLiteral("Label7(11)")}) {
        const QFontInfo info(m_window.label(name)->font());
        QCOMPARE(info.pointSize(), kFontPoints);
        QCOMPARE(info.pixelSize(), pixels);
    }
}

// The label's own drawing of its text against the same text in the same
// font drawn by a label with room beyond the cell's right and bottom edges
// (left edge too for a right-aligned name): the text starts at the same
// place, so an unclipped cell draws exactly the same ink.
void DpiTest::checkUnclipped(QLabel *cell)
{
    constexpr int kRoom = 40; // logical pixels, whole device pixels at every ratio tested
    // A right-aligned text ends at the right edge, so it is kRoom further right.
    const int shift = cell->alignment() & Qt::AlignRight ? static_cast<int>(std::lround(kRoom * m_ratio)) : 0;
    const QImage drawn = drawnAlone(cell, m_ratio);
    const QImage reference = plainText(cell, cell->size() + QSize(kRoom, kRoom), m_ratio);

    int inkPixels = 0;
    int lost = 0;     // pixels the cell draws fainter than the roomy label, or not at all
    int faintest = 0; // the strongest of them, in alpha
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const int alpha = qAlpha(reference.pixel(x, y));
            if (alpha == 0)
                continue;
            ++inkPixels;
            const QPoint there(x - shift, y);
            const int inCell = drawn.rect().contains(there) ? qAlpha(drawn.pixel(there)) : 0;
            if (inCell < alpha) {
                ++lost;
                faintest = std::max(faintest, alpha - inCell);
            }
        }
    }
    const QString what = QStringLiteral("%1 \"%2\": %3 of %4 ink pixels cut, the strongest of alpha %5")
                             .arg(cell->objectName(), cell->text())
                             .arg(lost)
                             .arg(inkPixels)
                             .arg(faintest);
    QVERIFY2(inkPixels > 0, qPrintable(what));
    QVERIFY2(faintest < kInvisible, qPrintable(what));
}

void DpiTest::noTextIsClipped()
{
    m_window.markEveryNote();
    // The letters once, the string names of every tuning.
    int lastPosition = 12;
    for (const char *tuning : {"mnuNormal", "mnuOpenA", "mnuOpenG"}) {
        m_window.trigger(QString::fromLatin1(tuning));
        for (int s = 1; s <= 6; ++s) {
            for (int p = 0; p <= lastPosition; ++p) {
                QLabel *cell = m_window.cell(s, p);
                if (!cell->text().isEmpty())
                    checkUnclipped(cell);
            }
        }
        lastPosition = 0;
    }
    for (int i = 0; i < 12; ++i)
        checkUnclipped(m_window.fretNumber(i));
}

QTEST_MAIN(DpiTest)
#include "dpi_test.moc"

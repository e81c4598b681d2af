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

constexpr int kTwipsPerInch = 1440;
constexpr int kClientWidth = 8475, kClientHeight = 2400;
constexpr int kNeckLeft = 480, kNeckTop = 360, kNeckRight = 8175, kNeckBottom = 1815;
constexpr int kNutX = 600;
constexpr std::array kFretX{1320, 2040, 2760, 3480, 4200, 4800, 5400, 6000, 6600, 7200, 7680};
constexpr int kLinesTop = 360, kLinesBottom = 1800;
constexpr std::array kStringY{480, 720, 960, 1200, 1440, 1680};
constexpr int kStringLeft = 480, kStringRight = 8160;
constexpr std::array kRowTop{360, 600, 840, 1080, 1320, 1560};
constexpr int kCellHeight = 255;
constexpr int kOpenCellLeft = 240, kOpenCellWidth = 255;
constexpr std::array kFretCellLeft{840, 1560, 2280, 3000, 3720, 4440, 5040, 5640, 6240, 6840, 7320, 7800};
constexpr int kFretCellWidth = 135;
constexpr int kNumberTop = 1920;
constexpr std::array kNumberLeft{960, 1680, 2400, 3120, 3840, 4560, 5160, 5760, 6360, 6960, 7440, 7920};
constexpr int kOneDigitWidth = 135, kTwoDigitWidth = 255;

// Line widths in logical pixels: 1 and 2 at 96 dpi, scaled to whole pixels.
struct LineWidths {
    int dpi;
    int thin;  // nut, frets, strings 1 to 3
    int thick; // strings 4 to 6
};
constexpr std::array<LineWidths, 3> kLineWidths{{{96, 1, 2}, {120, 1, 2}, {144, 2, 3}}};

const QColor kFill(255, 192, 128);
const QColor kBorder(192, 64, 0);
const QColor kBlack(0, 0, 0);
const QColor kGrey(128, 128, 128);

// Antialiasing may leave a column of ink this faint outside a cell: less
// than a twentieth of a pixel's coverage, which no one can see.
constexpr int kInvisible = 13;

// Nine points at the logical DPI.
constexpr int kFontPoints = 9;
constexpr int kPointsPerInch = 72;

} // namespace

class DpiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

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
    TestWindow m_window;
};

void DpiTest::initTestCase()
{
    m_dpi = qEnvironmentVariableIntValue("FRETLA_TEST_DPI");
    m_ratio = qEnvironmentVariable("FRETLA_TEST_RATIO", QStringLiteral("1")).toDouble();
    QVERIFY2(m_dpi > 0, "FRETLA_TEST_DPI names the logical DPI this run expects");
}

void DpiTest::init()
{
    QVERIFY(m_window.show());
}

void DpiTest::cleanup()
{
    m_window.close();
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
    const int nut = find(Qt::Vertical, kNutX, middle, kBorder);
    QVERIFY2(at(nut, kNutX), qPrintable(QString::number(nut)));
    QCOMPARE(checkLine(image, Qt::Vertical, {nut, width.thin}, middle, kBorder, kFill), QString());
    for (int twips : kFretX) {
        const int x = find(Qt::Vertical, twips, middle, kBlack);
        QVERIFY2(at(x, twips), qPrintable(QStringLiteral("fret at %1 drawn at %2").arg(twips).arg(x)));
        QCOMPARE(checkLine(image, Qt::Vertical, {x, width.thin}, middle, kBlack, kFill), QString());
    }
    const int betweenFrets = (kFretX[0] + kFretX[1]) / 2 * m_dpi / kTwipsPerInch;
    for (std::size_t s = 0; s < kStringY.size(); ++s) {
        const int y = find(Qt::Horizontal, kStringY[s], betweenFrets, kGrey);
        QVERIFY2(at(y, kStringY[s]), qPrintable(QStringLiteral("string %1 at %2").arg(s + 1).arg(y)));
        QCOMPARE(checkLine(image, Qt::Horizontal, {y, s < 3 ? width.thin : width.thick}, betweenFrets, kGrey, kFill),
                 QString());
    }

    // The neck's border, its corners and the ends of the lines.
    const auto logical = [&](int x, int y) {
        return image.pixelColor(static_cast<int>(std::floor((x + 0.5) * m_ratio)),
                                static_cast<int>(std::floor((y + 0.5) * m_ratio)));
    };
    const int left = kNeckLeft * m_dpi / kTwipsPerInch;
    const int top = kNeckTop * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(left - 1, middle), QColor(224, 224, 224));
    QCOMPARE(logical(left, middle), kBorder);
    QCOMPARE(logical(left + width.thin - 1, middle), kBorder);
    QCOMPARE(logical(left + width.thin, middle), kFill);
    QCOMPARE(logical(betweenFrets, top), kBorder);
    QCOMPARE(logical(betweenFrets, top - 1), QColor(224, 224, 224));
    QCOMPARE(logical(betweenFrets, top + width.thin), kFill);
    const int right = kNeckRight * m_dpi / kTwipsPerInch; // within a pixel
    const int bottom = kNeckBottom * m_dpi / kTwipsPerInch;
    for (int x = right - width.thin - 1; x <= right + 1; ++x)
        QVERIFY(logical(x, middle) == kBorder || logical(x, middle) == kFill
                || logical(x, middle) == QColor(224, 224, 224));
    QCOMPARE(logical(right - width.thin - 2, middle), kFill);
    QCOMPARE(logical(right + 2, middle), QColor(224, 224, 224));
    QCOMPARE(logical(betweenFrets, bottom - width.thin - 2), kFill);
    QCOMPARE(logical(betweenFrets, bottom + 2), QColor(224, 224, 224));
    const int stringStart = kStringLeft * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(stringStart, kStringY[0] * m_dpi / kTwipsPerInch), kGrey); // over the border
    const int stringEnd = kStringRight * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(stringEnd - 1, kStringY[0] * m_dpi / kTwipsPerInch), kGrey); // the strings reach the border
    const int linesBottom = kLinesBottom * m_dpi / kTwipsPerInch;
    QCOMPARE(logical(nut, linesBottom - 1), kBorder);
    QCOMPARE(logical(kFretX[0] * m_dpi / kTwipsPerInch, linesBottom - 1), kBlack);
    QCOMPARE(logical(kFretX[0] * m_dpi / kTwipsPerInch, kLinesTop * m_dpi / kTwipsPerInch + width.thin), kBlack);
}

void DpiTest::cellsLieWhereTheTwipsSay()
{
    const auto check = [&](const QString &name, int left, int top, int width, int height) {
        const QRect box = m_window.label(name)->geometry();
        const bool placed = at(box.left(), left) && at(box.top(), top) && at(box.left() + box.width(), left + width)
            && at(box.top() + box.height(), top + height);
        if (!placed)
            qWarning() << name << box;
        return placed;
    };
    for (std::size_t s = 0; s < kRowTop.size(); ++s) {
        const QString row = QStringLiteral("Label%1(").arg(s + 1);
        QVERIFY(check(row + QStringLiteral("0)"), kOpenCellLeft, kRowTop[s], kOpenCellWidth, kCellHeight));
        for (std::size_t f = 0; f < kFretCellLeft.size(); ++f) {
            QVERIFY(check(row + QString::number(f + 1) + QLatin1Char(')'), kFretCellLeft[f], kRowTop[s], kFretCellWidth,
                          kCellHeight));
        }
    }
    for (std::size_t i = 0; i < kNumberLeft.size(); ++i) {
        QVERIFY(check(QStringLiteral("Label7(%1)").arg(i), kNumberLeft[i], kNumberTop,
                      i < 9 ? kOneDigitWidth : kTwoDigitWidth, kCellHeight));
    }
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
    const auto inkOf = [this](QLabel *label) {
        QImage image(label->size() * m_ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(m_ratio);
        image.fill(Qt::transparent);
        label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // ink only, no background
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    constexpr int kRoom = 40; // logical pixels, whole device pixels at every ratio tested
    QLabel roomy(cell->text());
    roomy.setFont(cell->font());
    roomy.setPalette(cell->palette());
    roomy.setAlignment(cell->alignment());
    roomy.resize(cell->size() + QSize(kRoom, kRoom));
    // A right-aligned text ends at the right edge, so it is kRoom further right.
    const int shift = cell->alignment() & Qt::AlignRight ? static_cast<int>(std::lround(kRoom * m_ratio)) : 0;
    const QImage drawn = inkOf(cell);
    const QImage reference = inkOf(&roomy);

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
    for (const char *note : {"mnuC", "mnuD", "mnuE", "mnuF", "mnuG", "mnuA", "mnuB"})
        m_window.trigger(QString::fromLatin1(note));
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

#include "neck_widget.h"

#include "neck_geometry.h"

#include <QPainter>
#include <QPalette>

using namespace neck;

namespace {

// Straight lines are filled pixel rectangles, so a line of width 1 covers
// exactly one pixel column or row at any scale, never two blurred halves.
void fillVerticalLine(QPainter &painter, int x, int top, int bottom, const QColor &colour)
{
    painter.fillRect(QRect(toPixels(x), toPixels(top), 1, toPixels(bottom) - toPixels(top)), colour);
}

void fillHorizontalLine(QPainter &painter, int left, int right, int y, int widthPixels, const QColor &colour)
{
    painter.fillRect(QRect(toPixels(left), toPixels(y), toPixels(right) - toPixels(left), widthPixels), colour);
}

} // namespace

NeckWidget::NeckWidget(QWidget *parent) : QWidget(parent)
{
    setFixedSize(toPixels(kClientWidth), toPixels(kClientHeight));
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);
    setAutoFillBackground(true);
}

void NeckWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawNeck(painter);
    drawNut(painter);
    drawFrets(painter);
    drawDots(painter);
    drawStrings(painter);
}

void NeckWidget::drawNeck(QPainter &painter) const
{
    const QRect wood = toPixels(kNeckLeft, kNeckTop, kNeckWidth, kNeckHeight);
    painter.fillRect(wood, kNeckBorder);
    painter.fillRect(wood.adjusted(1, 1, -1, -1), kNeckFill);
}

void NeckWidget::drawNut(QPainter &painter) const
{
    fillVerticalLine(painter, kNutX, kFretLineTop, kFretLineBottom, kNut);
}

void NeckWidget::drawFrets(QPainter &painter) const
{
    for (int x : kFretX)
        fillVerticalLine(painter, x, kFretLineTop, kFretLineBottom, kFret);
}

void NeckWidget::drawDots(QPainter &painter) const
{
    const QColor colour = palette().color(QPalette::Base);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(colour);
    // The pen straddles the outline, so the outline sits half a pixel inside
    // the bounding box and the filled circle covers the box exactly.
    constexpr double kInset = 0.5;
    const double diameter = toPixels(kDotDiameter) - 2 * kInset;
    for (const DotCorner &dot : kDots)
        painter.drawEllipse(QRectF(toPixels(dot.left) + kInset, toPixels(dot.top) + kInset, diameter, diameter));
    painter.restore();
}

void NeckWidget::drawStrings(QPainter &painter) const
{
    for (int string = 1; string <= kStringCount; ++string) {
        fillHorizontalLine(painter, kStringLeft, kStringRight, kStringY[static_cast<std::size_t>(string - 1)],
                           stringWidthPixels(string), kString);
    }
}

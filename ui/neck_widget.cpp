#include "neck_widget.h"

#include "neck_geometry.h"

#include <QPainter>
#include <QPalette>

using namespace neck;

NeckWidget::NeckWidget(QWidget *parent) : QWidget(parent), m_dotsPerInch(logicalDpiY())
{
    setFixedSize(toPixels(kClientWidth), toPixels(kClientHeight));
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);
    setAutoFillBackground(true);
}

int NeckWidget::toPixels(int twips) const
{
    return neck::toPixels(twips, m_dotsPerInch);
}

QColor NeckWidget::dotColour(const QPalette &scheme)
{
    return scheme.color(QPalette::Base);
}

QRect NeckWidget::dotBox(std::size_t dot) const
{
    return neck::toPixels(kDots[dot].left, kDots[dot].top, kDotDiameter, kDotDiameter, m_dotsPerInch);
}

bool NeckWidget::overlapsDot(const QRect &area) const
{
    for (std::size_t dot = 0; dot < kDots.size(); ++dot) {
        if (dotBox(dot).intersects(area))
            return true;
    }
    return false;
}

// Straight lines are filled pixel rectangles, so a line covers whole pixel
// columns or rows at any scale, never two blurred halves. The nut and frets
// run from the top to the bottom of the neck, the strings along its length.
void NeckWidget::fillVerticalLine(QPainter &painter, int x, const QColor &colour) const
{
    const int top = toPixels(kFretLineTop);
    painter.fillRect(QRect(toPixels(x), top, lineWidth(kLinePixels, m_dotsPerInch), toPixels(kFretLineBottom) - top),
                     colour);
}

void NeckWidget::fillHorizontalLine(QPainter &painter, int y, int widthPixels, const QColor &colour) const
{
    const int left = toPixels(kStringLeft);
    painter.fillRect(QRect(left, toPixels(y), toPixels(kStringRight) - left, lineWidth(widthPixels, m_dotsPerInch)),
                     colour);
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
    const QRect wood = neck::toPixels(kNeckLeft, kNeckTop, kNeckWidth, kNeckHeight, m_dotsPerInch);
    const int border = lineWidth(kLinePixels, m_dotsPerInch);
    painter.fillRect(wood, kNeckBorder);
    painter.fillRect(wood.adjusted(border, border, -border, -border), kNeckFill);
}

void NeckWidget::drawNut(QPainter &painter) const
{
    fillVerticalLine(painter, kNutX, kNut);
}

void NeckWidget::drawFrets(QPainter &painter) const
{
    for (int x : kFretX)
        fillVerticalLine(painter, x, kFret);
}

void NeckWidget::drawDots(QPainter &painter) const
{
    const QColor colour = dotColour(palette());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(colour);
    // The pen straddles the outline, so the outline sits half a pixel inside
    // the bounding box and the filled circle covers the box exactly.
    constexpr double kInset = 0.5;
    for (std::size_t dot = 0; dot < kDots.size(); ++dot)
        painter.drawEllipse(QRectF(dotBox(dot)).adjusted(kInset, kInset, -kInset, -kInset));
    painter.restore();
}

void NeckWidget::drawStrings(QPainter &painter) const
{
    for (int string = 1; string <= kStringCount; ++string) {
        fillHorizontalLine(painter, kStringY[static_cast<std::size_t>(string - 1)], stringWidthPixels(string), kString);
    }
}

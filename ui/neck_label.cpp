#include "neck_label.h"

#include <QPainter>

NeckLabel::NeckLabel(QWidget *parent) : QLabel(parent) { }

void NeckLabel::setRim(const QColor &colour, int width)
{
    if (colour == m_rimColour && width == m_rimWidth)
        return;
    m_rimColour = colour;
    m_rimWidth = width;
    update();
}

void NeckLabel::paintEvent(QPaintEvent *event)
{
    if (text().isEmpty())
        return;
    if (m_rimColour.isValid())
        drawRim();
    QLabel::paintEvent(event);
}

// The text drawn in the rim's colour once to each side and corner.
void NeckLabel::drawRim()
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_rimColour);
    for (int dy = -m_rimWidth; dy <= m_rimWidth; dy += m_rimWidth) {
        for (int dx = -m_rimWidth; dx <= m_rimWidth; dx += m_rimWidth) {
            if (dx != 0 || dy != 0)
                painter.drawText(contentsRect().translated(dx, dy), static_cast<int>(alignment()), text());
        }
    }
}

// The focus is only a screen reader's place on the neck: no text to select,
// so no text control, whose making would tell the reader the text changed.
void NeckLabel::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event); // NOLINT(bugprone-parent-virtual-call): QLabel's is the one left out
}

// Filled strips along the cell's edges, whole pixels at any scale.
void NeckCell::paintEvent(QPaintEvent *event)
{
    if (hasFocus()) {
        QPainter painter(this);
        const QRect edge = rect();
        const int width = m_focusMarkWidth;
        painter.fillRect(QRect(edge.left(), edge.top(), edge.width(), width), kFocusMark);
        painter.fillRect(QRect(edge.left(), edge.bottom() - width + 1, edge.width(), width), kFocusMark);
        painter.fillRect(QRect(edge.left(), edge.top(), width, edge.height()), kFocusMark);
        painter.fillRect(QRect(edge.right() - width + 1, edge.top(), width, edge.height()), kFocusMark);
    }
    NeckLabel::paintEvent(event);
}

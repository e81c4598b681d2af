#include "neck_label.h"

#include <QFocusEvent>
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
// Nor does the label draw anything of it: its mark, where there is one, is
// the neck's, so Qt's own handlers' repainting would be wasted.
void NeckLabel::focusInEvent(QFocusEvent *event)
{
    event->accept();
}

void NeckLabel::focusOutEvent(QFocusEvent *event)
{
    event->accept();
}

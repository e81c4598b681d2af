#include "neck_label.h"

#include <QFocusEvent>
#include <QPainter>
#include <QTimer>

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

// A cell that a screen reader was reading gives the focus back to the neck
// when a menu closes, once the menu's command has run, so that the neck
// says what the command changed.
void NeckLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    QWidget *neck = parentWidget();
    if (event->reason() == Qt::PopupFocusReason && neck != nullptr)
        QTimer::singleShot(0, neck, [neck] { neck->setFocus(Qt::OtherFocusReason); });
}

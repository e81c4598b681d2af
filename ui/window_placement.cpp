#include "window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

// The primary monitor in device pixels: Qt keeps a screen's top left in the
// server's pixels and scales only its size.
QRect primaryMonitor()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return {};
    const QRect logical = primary->geometry();
    return {logical.topLeft(), (QSizeF(logical.size()) * primary->devicePixelRatio()).toSize()};
}

// From the server's pixels to Qt's logical ones, on the primary monitor.
QPoint logicalOf(QPoint device)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return device;
    const QPoint origin = primary->geometry().topLeft();
    return origin + (device - origin) / primary->devicePixelRatio();
}

} // namespace

WindowPlacement::WindowPlacement(QWidget *window, DisplayServer server) : QObject(window), m_window(window)
{
    if (server == DisplayServer::Wayland)
        return;
    // Qt makes the native window on the screen that holds the window's
    // centre, and takes that screen's scale: centred by its own size, it is
    // made on its monitor. The frame's question needs the native window.
    moveFrame(QMargins(), std::nullopt);
    m_frame.emplace(window);
}

QRect WindowPlacement::centringArea(QRect primary, std::optional<QSize> screen)
{
    if (!screen)
        return primary;
    const QRect whole(QPoint(0, 0), *screen);
    return !primary.isEmpty() && whole.contains(primary) ? primary : whole;
}

QPoint WindowPlacement::frameTopLeft(QSize outer, std::optional<QSize> screen)
{
    const QRect area = centringArea(primaryMonitor(), screen);
    return area.topLeft()
        + QPoint(static_cast<int>(std::floor((area.width() - outer.width()) / 2.0)),
                 static_cast<int>(std::floor((area.height() - outer.height()) / 2.0)));
}

void WindowPlacement::place()
{
    if (m_frame)
        m_window->installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Sent just before Qt maps the window: a move now comes before the map.
    if (watched != m_window || event->type() != QEvent::Show || !m_frame)
        return false;
    m_window->removeEventFilter(this);
    const FrameAnswer answer = m_frame->answer();
    moveFrame(answer.frame.value_or(QMargins()), answer.screen ? answer.screen : wholeScreen());
    m_frame->placeWhenMapped(answer.frame ? FrameBeforeMap::Known : FrameBeforeMap::Unknown, &frameTopLeft);
    m_frame.reset();
    return false;
}

void WindowPlacement::moveFrame(const QMargins &frame, std::optional<QSize> screen) const
{
    // The window manager counts device pixels; Qt's move takes logical ones.
    const QSize device = (QSizeF(m_window->size()) * m_window->devicePixelRatioF()).toSize();
    const QPoint frameAt = frameTopLeft(device.grownBy(frame), screen);
    if (m_window->testAttribute(Qt::WA_WState_Created))
        m_window->move(logicalOf(frameAt + QPoint(frame.left(), frame.top()))); // the window is known: its client area
    else
        m_window->move(logicalOf(frameAt)); // placed frame and all once it is created
}

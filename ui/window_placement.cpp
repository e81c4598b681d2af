/*
 * Centres a window on its screen by its outer size, except on Wayland, where place() does nothing.
 * The constructor starts the frame query and place() reads the answer, so building the window in
 * between gives the window manager time. Centring is worked out in device pixels and turned into
 * logical ones only for Qt's move.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

bool compositorPlaces()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

// m_frame is initialised from m_placesWindow, which must therefore be declared before it in the
// class.
WindowPlacement::WindowPlacement(QWidget *window)
    : m_window(window), m_placesWindow(!compositorPlaces()), m_frame(m_placesWindow ? window : nullptr)
{
}

QPoint WindowPlacement::frameTopLeft(const QWidget *window, QSize outer)
{
    const QScreen *screen = window->screen();
    const QRect logical = screen->geometry();
    const QSizeF device = QSizeF(logical.size()) * screen->devicePixelRatio();
    // A 1920 x 1080 screen at ratio 2 is 3840 x 2160 device pixels, so an outer size of 1000 x 800
    // goes 1420 right of and 680 below the corner.
    return logical.topLeft()
        + QPoint(static_cast<int>(std::floor((device.width() - outer.width()) / 2.0)),
                 static_cast<int>(std::floor((device.height() - outer.height()) / 2.0)));
}

void WindowPlacement::place() const
{
    if (!m_placesWindow)
        return;
    const std::optional<QMargins> known = m_frame.margins();
    QWidget *window = m_window;
    placeFrameWhenMapped(window, known ? FrameBeforeMap::Known : FrameBeforeMap::Unknown,
                         [window](QSize outer) { return frameTopLeft(window, outer); });
    // The window manager counts device pixels; Qt's move takes logical ones
    // from the screen's top left.
    const qreal ratio = window->devicePixelRatioF();
    const QMargins frame = known.value_or(QMargins());
    const QPoint frameAt = frameTopLeft(window, (QSizeF(window->size()) * ratio).toSize().grownBy(frame));
    const QPoint origin = window->screen()->geometry().topLeft();
    // The origin went into the device position unscaled, so it is taken off before dividing and
    // put back after.
    const auto logical = [origin, ratio](QPoint device) { return origin + (device - origin) / ratio; };
    if (window->testAttribute(Qt::WA_WState_Created))
        window->move(logical(frameAt + QPoint(frame.left(), frame.top()))); // the window is known: its client area
    else
        window->move(logical(frameAt)); // placed frame and all once it is created
}

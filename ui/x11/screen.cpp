#include "replies.h"
#include "window_frame.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h> // the root of Qt's display, no more

std::optional<QSize> wholeScreen()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *qt = x11::qtConnection();
    if (native == nullptr || qt == nullptr || native->display() == nullptr)
        return std::nullopt;
    return x11::screenSize(qt, static_cast<xcb_window_t>(XDefaultRootWindow(native->display())));
}

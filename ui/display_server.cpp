#include "display_server.h"

#include <QGuiApplication>

DisplayServer openedDisplayServer()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return DisplayServer::X11;
    if (platform.startsWith(QLatin1String("wayland")))
        return DisplayServer::Wayland;
    return DisplayServer::Other; // offscreen, minimal, VNC: no window manager to ask
}

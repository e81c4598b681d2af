#include "output_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

// Qt's Wayland client (6.4 at least) takes the output's scale for its
// buffers when it makes the platform window or the window moves to another
// output, but not when the scale of its own output changes (seen on sway):
// the compositor then stretches the old buffer and the whole window is
// blurred. Made anew, the platform window takes the output's scale, and the
// compositor places it as it would place a new window. A window drawn at a fractional scale of the compositor's
// choosing is left alone: its scale need not be the output's whole-number one.
void checkScale(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (handle == nullptr || !window->isVisible())
        return;
    const qreal drawn = handle->devicePixelRatio();
    if (drawn == std::round(drawn) && drawn != handle->screen()->devicePixelRatio()) {
        window->hide();
        handle->destroy();
        window->show();
    }
}

} // namespace

void followOutputScale(QWidget *window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return; // X11 has one scale for the whole desktop, and Qt follows it
    // An output's scale comes with its logical size, so its geometry changes.
    const auto watch = [window](QScreen *screen) {
        QObject::connect(screen, &QScreen::geometryChanged, window, [window] { checkScale(window); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, window, watch);
}

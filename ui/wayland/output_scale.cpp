#include "output_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

// When the scale of the output a window is on changes, its logical size
// changes with it. Qt's Wayland client 6.4 keeps its old buffer scale then
// (it takes the scale when it makes the platform window or the window
// enters another output), so the compositor stretches the window and it is
// blurred; and sway leaves the window at its old logical place, half off an
// output that is now half as large. Made anew, the platform window takes the
// output's scale, and the compositor places it on the output as it places a
// new window. An output tells its new state in several events; the window is
// made anew once, after the last. (An X11 window manager keeps windows on
// the screen, and Qt follows X11's scale.)
void wayland::followOutputChanges(QWidget *window)
{
    auto *remap = new QTimer(window);
    remap->setSingleShot(true);
    remap->setInterval(0);
    QObject::connect(remap, &QTimer::timeout, window, [window] {
        if (!window->isVisible())
            return;
        window->hide();
        window->windowHandle()->destroy();
        window->show();
    });
    const auto watch = [window, remap](QScreen *screen) {
        QObject::connect(screen, &QScreen::geometryChanged, remap, [window, remap, screen] {
            if (window->windowHandle() != nullptr && window->windowHandle()->screen() == screen)
                remap->start();
        });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, remap, watch);
}

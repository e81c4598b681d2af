#include "compositor_frame.h"
#include "display_check.h"
#include "main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const auto failure = display::choosePlatform(argc, argv)) {
        std::fprintf(stderr, "%s\n", failure->toLocal8Bit().constData());
        return 1;
    }
    QApplication application(argc, argv);
    display::forgetChoice();
    // Wayland's app_id, by which the compositor finds the launcher and its
    // icon; on X11 the launcher's StartupWMClass names the window's class.
    QGuiApplication::setDesktopFileName(QStringLiteral(FRETLA_APP_ID));
    Form1 window;
    window.show();
    display::forgetFrameChoice();
    return QApplication::exec();
}

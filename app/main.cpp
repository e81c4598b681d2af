#include "compositor_frame.h"
#include "display_check.h"
#include "main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const display::Choice display = display::choosePlatform(argc, argv);
    if (display.failure)
        std::fprintf(stderr, "%s\n", display.failure->toLocal8Bit().constData());
    std::fwrite(display.libraryOutput.constData(), 1, static_cast<std::size_t>(display.libraryOutput.size()), stderr);
    if (display.failure)
        return 1;
    display::QtArguments arguments(argc, argv, display.platform);
    QApplication application(arguments.count(), arguments.values());
    // Wayland's app_id, by which the compositor finds the launcher and its
    // icon; on X11 the launcher's StartupWMClass names the window's class.
    QGuiApplication::setDesktopFileName(QStringLiteral(FRETLA_APP_ID));
    Form1 window;
    window.show();
    display::forgetFrameChoice();
    return QApplication::exec();
}

#include "display_check.h"
#include "main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    display::beginCheck(argc, argv);
    QApplication application(argc, argv);
    if (const auto failure = display::failure()) {
        std::fprintf(stderr, "%s\n", failure->toLocal8Bit().constData());
        return 1;
    }
    // Wayland's app_id, by which the compositor finds the launcher and its
    // icon; on X11 the launcher's StartupWMClass names the window's class.
    QGuiApplication::setDesktopFileName(QStringLiteral(FRETLA_APP_ID));
    Form1 window;
    window.show();
    return QApplication::exec();
}

#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Wayland's app_id, by which the compositor finds the launcher and its
    // icon; on X11 the launcher's StartupWMClass names the window's class.
    QGuiApplication::setDesktopFileName(QStringLiteral(FRETLA_APP_ID));
    Form1 window;
    window.show();
    return QApplication::exec();
}

#include "main_window.h"
#include "qt_arguments.h"
#include "start_check.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    start::Check start = start::check(argc, argv);
    // What would have been left out does not matter where Fretla ends.
    const QStringList lines = start.failure ? QStringList{*start.failure} : start.leftOut;
    for (const QString &line : lines)
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fwrite(start.libraryOutput.constData(), 1, static_cast<std::size_t>(start.libraryOutput.size()), stderr);
    if (start.failure)
        return 1;
    for (const start::Setting &setting : start.environment) {
        if (setting.value)
            qputenv(setting.name, *setting.value);
        else
            qunsetenv(setting.name);
    }
    QtArguments arguments(argc, argv, start.platform);
    QApplication application(arguments.count(), arguments.values());
    start::release(start);
    // Wayland's app_id, by which the compositor finds the launcher and its
    // icon; on X11 the launcher's StartupWMClass names the window's class.
    QGuiApplication::setDesktopFileName(QStringLiteral(FRETLA_APP_ID));
    Form1 window;
    window.show();
    return QApplication::exec();
}

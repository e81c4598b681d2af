#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Before the QApplication is made, the displays that Qt would open are
// asked once with their own client libraries, each within a deadline.
// - Where none of them answers (Fretla started over ssh, from a console,
//   with a DISPLAY that has nothing behind it, or beside a server that
//   hangs), Qt would end the program with an abort or wait for ever;
//   instead the check gives one line that names each display and what is
//   wrong with it.
// - Where one answers, Qt is told to open only those that did, in the order
//   it would have tried them; the rest is Qt's: a missing plugin or library
//   reaches the user in Qt's own words.
// - A Wayland compositor that neither decorates its windows nor lets them
//   place themselves (GNOME's mutter) would leave Fretla with Qt's own title
//   bar, with a maximise button, at a place of the compositor's choosing;
//   where the same desktop runs X11 clients, Fretla opens there, framed and
//   placed as on X11. A platform the user names is kept to.
namespace display {

struct Choice {
    // The line to end with instead of starting Qt.
    std::optional<QString> failure;
    // Qt's -platform, where the check chose one.
    std::optional<QByteArray> platform;
    // What the client libraries printed while asked, for after the line.
    QByteArray libraryOutput;
};

Choice choosePlatform(int argc, char **argv);

// Qt's arguments: a copy of the program's, with -platform where chosen.
class QtArguments {
public:
    QtArguments(int argc, char **argv, const std::optional<QByteArray> &platform);
    int &count() { return m_count; }
    char **values() { return m_values.data(); }

private:
    QByteArray m_platformOption = "-platform";
    QByteArray m_platform;
    std::vector<char *> m_values;
    int m_count = 0;
};

} // namespace display

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Before the QApplication is made, what Qt would wait on at start is asked
// once, each within a deadline: the displays Qt would open (with their own
// client libraries), the session bus and the accessibility bus it names,
// and an input method on a bus of its own.
// - Where no display answers (Fretla started over ssh, from a console,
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
// - A bus or input method that does not answer in time is left out of
//   Qt's start, with one line that names it and what Fretla goes without.
// - Where the check itself cannot run, or Qt could not start, for want of
//   files, processes or memory, it says so in one line.
namespace start {

// A variable of the environment as Qt is to read it; none: unset.
struct Setting {
    const char *name = nullptr;
    std::optional<QByteArray> value;
};

struct Check {
    // The line to end with instead of starting Qt.
    std::optional<QString> failure;
    // Qt's -platform, where the check chose one.
    std::optional<QByteArray> platform;
    // Where Qt takes a choice only from the environment: set before the
    // QApplication, while Fretla has one thread, and left so (Fretla starts
    // no program that would inherit it).
    std::vector<Setting> environment;
    // One line for each service left out.
    QStringList leftOut;
    // What the client libraries printed while asked, for after the lines.
    QByteArray libraryOutput;
    // Connections the check holds open until Qt has made its own.
    std::vector<int> held;
};

Check check(int argc, char **argv);

// Once Qt has connected: closes what the check held open.
void release(Check &check);

} // namespace start

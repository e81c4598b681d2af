#pragma once

#include <QString>

#include <optional>

// Before the QApplication is made, the displays that Qt would open are
// looked at once with their own client libraries.
// - Where none of them can be reached (Fretla started over ssh, from a
//   console, or with a DISPLAY that has nothing behind it), Qt would end the
//   program with an abort and a hint that reinstalling may help; instead the
//   check gives one line that names what could not be opened.
// - Where one can, the rest is Qt's: a missing plugin or library reaches the
//   user in Qt's own words.
// - A Wayland compositor that neither decorates its windows nor lets them
//   place themselves (GNOME's mutter) would leave Fretla with Qt's own title
//   bar, with a maximise button, at a place of the compositor's choosing;
//   where the same desktop runs X11 clients, Fretla opens there, framed and
//   placed as on X11. A platform the user names always wins.
namespace display {

// What to tell the user where no display can be opened; empty otherwise.
std::optional<QString> choosePlatform(int argc, char **argv);

// Once the application exists: the environment as it was, for what Fretla
// might start.
void forgetChoice();

} // namespace display

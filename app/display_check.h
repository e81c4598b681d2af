#pragma once

#include <QString>

#include <optional>

// Where Qt can open no display at all (Fretla started over ssh, from a
// console, or with a DISPLAY that has nothing behind it), Qt ends the program
// with an abort, a core dump and a hint that reinstalling may help. Begun
// just before the QApplication is made, the check lets Qt try the displays it
// would try anyway, with one more platform after them that always opens, and
// holds back what Qt says while it tries; asked once the application exists,
// it passes that on where a real display was opened, and otherwise gives the
// one line that names what could not be opened.
namespace display {

void beginCheck(int argc, char **argv);

// Empty when a display was opened; otherwise what to tell the user.
std::optional<QString> failure();

} // namespace display

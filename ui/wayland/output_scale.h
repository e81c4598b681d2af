#pragma once

class QWidget;

namespace wayland {

// Keeps a top-level window drawn at the scale of its output, and on that
// output, when the output's scale or size changes while the window is
// shown.
void followOutputChanges(QWidget *window);

} // namespace wayland

#pragma once

class QWidget;

// Keeps a top-level window on Wayland drawn at the scale of its output, and
// on that output, when the output's scale or size changes while the window
// is shown.
void followOutputChanges(QWidget *window);

#pragma once

class QWidget;

// Keeps a top-level window drawn at the scale of the output it is on when
// that scale changes while the window is shown.
void followOutputScale(QWidget *window);

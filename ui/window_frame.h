#pragma once

#include <QMargins>

#include <optional>

class QWidget;

// The size of the frame the window manager will put around a window that is
// not yet mapped, so that the window can be placed by its outer size before
// it first appears. Empty where the platform cannot tell.
std::optional<QMargins> expectedFrameMargins(QWidget *window);

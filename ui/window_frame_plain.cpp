#include "window_frame.h"

// Built where no X11 window manager is asked: the frame is not known before
// the window first appears, so the window is centred by its own size.
class FrameExtentsQuery::Question { };

FrameExtentsQuery::FrameExtentsQuery(QWidget * /*window*/) { }

FrameExtentsQuery::~FrameExtentsQuery() = default;

std::optional<QMargins> FrameExtentsQuery::margins() const
{
    return std::nullopt;
}

void placeFrameWhenMapped(QWidget * /*window*/, FrameBeforeMap /*frame*/, const FramePlace & /*place*/) { }

std::optional<QSize> wholeScreen()
{
    return std::nullopt;
}

#include "window_frame.h"

// Built where no X11 window manager is asked: the frame is not known before
// the window first appears, so the window is centred by its own size.
class FrameExtentsQuery::Question { };

FrameExtentsQuery::FrameExtentsQuery(QWidget * /*window*/) { }

FrameExtentsQuery::~FrameExtentsQuery() = default;

FrameAnswer FrameExtentsQuery::answer()
{
    return {};
}

void FrameExtentsQuery::placeWhenMapped(FrameBeforeMap /*frame*/, const FramePlace & /*place*/) { }

std::optional<QSize> wholeScreen()
{
    return std::nullopt;
}

/*
 * Reads the root's current size, one round trip on Qt's connection a call.
 */
#include "replies.h"
#include "window_frame.h"

std::optional<QSize> wholeScreen()
{
    xcb_connection_t *qt = x11::qtConnection();
    const xcb_window_t root = x11::qtRoot();
    // Without X11 both are missing.
    if (qt == nullptr || root == XCB_WINDOW_NONE)
        return std::nullopt;
    return x11::screenSize(qt, root);
}

#pragma once

#include "window_frame.h"
#include "xcb.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>
#include <vector>

// Everything that Fretla reads from the X server and the window manager
// passes through here, and is checked here: the form of every reply (its
// type, format and number of values), and what a frame can be. Code above
// sees only values that passed.
namespace x11 {

// Qt's own connection, where Qt runs on X11; nothing elsewhere.
xcb_connection_t *qtConnection();
// The root window of Qt's display (its default screen), or none.
xcb_window_t qtRoot();

// _NET_FRAME_EXTENTS, where the window manager tells the frame: left,
// right, top, bottom.
xcb_atom_t frameExtentsAtom(xcb_connection_t *connection);
constexpr uint32_t kFrameSides = 4;
using FrameSides = std::array<uint32_t, kFrameSides>;

// A property asked now and read later, so that several are asked in one
// round trip.
xcb_get_property_cookie_t askProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type, uint32_t most);
// Its 32-bit values; none where it is not set, has another type or
// format, or more values than were asked for.
std::vector<uint32_t> values32(xcb_connection_t *connection, xcb_get_property_cookie_t asked, xcb_atom_t type);

// _NET_FRAME_EXTENTS as told, not yet believed as a frame: four 32-bit
// cardinals, or nothing. For telling a new frame from the same one told again.
std::optional<FrameSides> toldSides(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extentsAtom);

// The frame that the window manager told of a window that it has not
// mapped yet, as the sides around its client area (nothing where what it
// says cannot be a frame), and the screen's size read with it.
FrameAnswer toldFrame(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root, xcb_atom_t extentsAtom);

// The frame's outer rectangle on the screen, in the server's pixels, as the
// window manager has it now, and the screen's size read with it: nothing
// where what it says cannot be a frame.
struct MeasuredFrame {
    QRect outer;
    std::optional<QSize> screen;
};
std::optional<MeasuredFrame> measuredFrame(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root,
                                           xcb_atom_t extentsAtom);

// Where the window's top left is on the root now.
std::optional<QPoint> placeOnRoot(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root);

// The root's size now; nothing where it has no area.
std::optional<QSize> screenSize(xcb_connection_t *connection, xcb_window_t root);

// ICCCM's WM_NORMAL_HINTS: eighteen 32-bit fields, the flags first and the
// gravity last; nothing where they have another form.
constexpr uint32_t kSizeHintsFields = 18;
using SizeHints = std::array<uint32_t, kSizeHintsFields>;
std::optional<SizeHints> normalHints(xcb_connection_t *connection, xcb_window_t window);

} // namespace x11

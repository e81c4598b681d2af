#pragma once

#include "window_frame.h"
#include "xcb.h"

class QWidget;

namespace x11 {

// FrameExtentsQuery::placeWhenMapped on Qt's connection, with the atom of
// _NET_FRAME_EXTENTS.
void placeFrameWhenMapped(QWidget *window, xcb_connection_t *qt, xcb_atom_t extentsAtom, FrameBeforeMap frame,
                          const FramePlace &place);

} // namespace x11

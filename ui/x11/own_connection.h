#pragma once

#include "window_frame.h"
#include "xcb.h"

#include <memory>
#include <optional>

class QWidget;

namespace x11 {

// Fretla's own connection to the display of Qt's window, with a probe
// window of its own on it: for waiting on the window manager's answers,
// which Qt's reader would otherwise take (Qt reads its own connection in a
// thread of its own). What comes back is read by replies.h.
class OwnConnection {
public:
    // Nothing where no connection of our own reaches the same display.
    static std::unique_ptr<OwnConnection> to(QWidget *window);
    ~OwnConnection();
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;

    xcb_connection_t *connection() const { return m_connection.get(); }
    xcb_window_t window() const { return m_window; }
    xcb_window_t root() const { return m_root; }
    xcb_atom_t extentsAtom() const { return m_extentsAtom; }

    // Asks the window manager to tell the frame of the still unmapped
    // window, where it says it can (_NET_REQUEST_FRAME_EXTENTS in
    // _NET_SUPPORTED); the answer is read by toldFrame. Returns whether it
    // asked.
    bool requestFrameExtents();
    // The frame as told before the map.
    FrameAnswer toldFrame() const;

    // The window manager handles our requests in the order they were sent,
    // and passes on the move of a window that it does not manage: once our
    // probe window has moved, everything asked before it has been handled.
    // askConfirmation sends the probe's move; waitForConfirmation returns
    // whether it came before the deadline. The probe is a window that can
    // be drawn into: lwm passes on no move of an input-only one.
    int16_t askConfirmation();
    bool waitForConfirmation(int16_t asked, Clock::time_point deadline);
    bool confirmed(Clock::time_point deadline) { return waitForConfirmation(askConfirmation(), deadline); }

private:
    struct Atoms {
        xcb_atom_t extents = XCB_ATOM_NONE;
        xcb_atom_t supported = XCB_ATOM_NONE;
        xcb_atom_t request = XCB_ATOM_NONE;
    };
    OwnConnection(Connection connection, xcb_window_t window, xcb_window_t root, const Atoms &atoms, bool frameRequest);

    Connection m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root;
    xcb_atom_t m_extentsAtom;
    xcb_atom_t m_requestAtom; // none where the window manager does not list the request
    xcb_window_t m_probe = XCB_WINDOW_NONE;
    int16_t m_probeMoves = 0;
};

} // namespace x11

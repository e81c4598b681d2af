#pragma once

#include "xcb_replies.h"

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>

class QWidget;

// What Fretla asks of an X11 window manager about its window's frame, and
// the one place where the answers are read and checked.
namespace x11 {

// Qt's own connection, where Qt runs on X11.
xcb_connection_t *qtConnection();

// _NET_FRAME_EXTENTS, where the window manager tells the frame: left,
// right, top, bottom.
xcb_atom_t frameExtentsAtom(xcb_connection_t *connection);
constexpr uint32_t kFrameSides = 4;

// The frame's outer rectangle on the screen, in the server's pixels, as the
// window manager has it now: nothing where what it says cannot be a frame.
std::optional<QRect> measuredFrame(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extentsAtom);

// A connection of our own to the display of Qt's window, for waiting on
// events that Qt's reader would otherwise take: Qt reads its own connection
// in a thread of its own.
class WindowManager {
public:
    // Nothing where no connection of our own reaches the same display.
    static std::unique_ptr<WindowManager> of(QWidget *window);
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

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
    std::optional<QMargins> toldFrame() const;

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
    WindowManager(Connection connection, xcb_window_t window, xcb_window_t root);

    Connection m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root;
    xcb_atom_t m_extentsAtom = XCB_ATOM_NONE;
    xcb_window_t m_probe = XCB_WINDOW_NONE;
    int16_t m_probeMoves = 0;
};

} // namespace x11

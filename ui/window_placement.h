#pragma once

#include "display_server.h"
#include "window_frame.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where the window opens: its frame, menu bar included, centred on the
// primary monitor, work area or not; a window larger than the monitor is
// placed partly off it, as computed. On Wayland the compositor places
// windows, and this does nothing. Owned by the window.
class WindowPlacement : public QObject {
public:
    // Makes the native window on the monitor it is centred on and asks for
    // the frame now, while the window is being built: its size hints are
    // final.
    WindowPlacement(QWidget *window, DisplayServer server);

    // Before the window is first shown: it is moved to its place as it is
    // shown, by its own size where the frame is not known by then, and
    // has the frame checked when it is first mapped. The answer is taken
    // as late as it can be, so that the window manager gives it while the
    // window is being built and shown.
    void place();

    // Where a frame of an outer size belongs, in device pixels: centred on
    // the monitor as it is when asked, on a screen of that size as the
    // display server tells it.
    static QPoint frameTopLeft(QSize outer, std::optional<QSize> screen);

    // The rectangle the window is centred on, in device pixels. What the
    // display server says of its monitors is outside input: the primary
    // monitor (Qt's primary screen, RandR's primary output), as window
    // managers take it, counts only where it has an area and lies whole
    // on the screen as the server tells it; otherwise the whole screen.
    static QRect centringArea(QRect primary, std::optional<QSize> screen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves the window so that a frame of these sides around it lands on
    // its place, on a screen of that size.
    void moveFrame(const QMargins &frame, std::optional<QSize> screen) const;

    QWidget *m_window;
    std::optional<FrameExtentsQuery> m_frame; // until the window is placed
};

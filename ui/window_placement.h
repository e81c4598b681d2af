#pragma once

#include "window_frame.h"

#include <QPoint>
#include <QSize>

class QWidget;

// Where the window opens: its frame, menu bar included, centred on the
// whole screen, work area or not; a window larger than the screen is placed
// partly off it, as computed. On Wayland the compositor places windows, and
// this does nothing.
class WindowPlacement {
public:
    // Asks for the frame now, while the window is being built: its size
    // hints are final.
    explicit WindowPlacement(QWidget *window);

    // Before the window is first shown: moves it to its place, by its own
    // size where the frame is not known yet, and has the frame checked when
    // it is first mapped.
    void place() const;

    // Where a frame of an outer size belongs, in device pixels: centred on
    // the window's screen as it is when asked.
    static QPoint frameTopLeft(const QWidget *window, QSize outer);

private:
    QWidget *m_window;
    bool m_placesWindow;
    FrameExtentsQuery m_frame;
};

#pragma once

#include <QMargins>

#include <cstdint>
#include <optional>

class QWidget;

// What placing the window by its outer size needs from the desktop. The
// build picks one implementation: window_frame_x11.cpp asks an X11 window
// manager; window_frame_plain.cpp knows no frame, so the window is centred
// by its own size.

// The size of the frame the window manager will put around a window that is
// not yet mapped. The question goes out when the query is made and the
// answer is read later, so the window manager answers while the window is
// still being built.
class FrameExtentsQuery {
public:
    explicit FrameExtentsQuery(QWidget *window);

    // The frame, if the window manager tells it before the window is
    // mapped; read once. Never waits for an answer that is not coming: a
    // window manager that does not answer in time is left to centre the
    // frame itself (centreFrameWhenMapped).
    std::optional<QMargins> margins() const;

private:
    // The platform's ids: the window asked about (0 when nothing was asked),
    // the property that the answer comes in and a window that shows when the
    // window manager has read the question. Unused where nothing can be
    // asked.
    [[maybe_unused]] std::uint32_t m_window = 0;
    [[maybe_unused]] std::uint32_t m_extentsAtom = 0;
    [[maybe_unused]] std::uint32_t m_probe = 0;
};

// For a frame that is not known before the window is mapped: has the window
// manager put the frame's centre where the window's own centre is when it
// first maps the window, where the platform can ask for that.
void centreFrameWhenMapped(QWidget *window);

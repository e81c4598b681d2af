#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// What placing the window by its outer size needs from the desktop. The
// build picks one implementation: x11/ asks an X11 window manager;
// window_frame_plain.cpp knows no frame, so the window is centred by its
// own size. Sizes and places are in the server's (device) pixels.

// Where a frame of an outer size belongs, on the monitor as it is when
// asked, on a screen of the size that the display server told with the
// frame (nothing where it told none).
using FramePlace = std::function<QPoint(QSize outer, std::optional<QSize> screen)>;

// Whether the frame was known when the window was placed, or is left to the
// window manager.
enum class FrameBeforeMap { Known, Unknown };

// What the window manager told before the map: the frame, where it told
// one that can be a frame at all, and the whole screen read with it.
struct FrameAnswer {
    std::optional<QMargins> frame;
    std::optional<QSize> screen;
};

// The size of the frame the window manager will put around a window that is
// not yet mapped. The question goes out when the query is made and the
// answer is read later, so the window manager answers while the window is
// still being built.
class FrameExtentsQuery {
public:
    explicit FrameExtentsQuery(QWidget *window);
    ~FrameExtentsQuery();
    FrameExtentsQuery(const FrameExtentsQuery &) = delete;
    FrameExtentsQuery &operator=(const FrameExtentsQuery &) = delete;

    // The answer, read once. Waits no longer than a busy window manager
    // takes, and never for an answer that is not coming: a window manager
    // that does not answer in time is left to centre the frame itself.
    FrameAnswer answer();

    // Once the window is placed, just before it is first mapped: where the
    // frame is not known yet, has the window manager put the frame's
    // centre where the window's own centre is when it maps the window.
    // Either way, when the window is first mapped and framed, a frame that
    // landed more than a little off its place is moved there, before the
    // window first draws itself.
    void placeWhenMapped(FrameBeforeMap frame, const FramePlace &place);

    // The platform's side of the question: what was asked, and of whom.
    class Question;

private:
    std::unique_ptr<Question> m_question;
};

// The whole screen as the display server tells it now, in its pixels;
// nothing where it tells none.
std::optional<QSize> wholeScreen();

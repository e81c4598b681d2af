#pragma once

#include <QMargins>

#include <cstdint>
#include <optional>

class QWidget;

// The size of the frame the window manager will put around a window that is
// not yet mapped, so that the window can be placed by its outer size before
// it first appears. The question goes out when the query is made and the
// answer is read later, so the window manager answers while the window is
// still being built. Empty where the platform cannot tell.
class FrameExtentsQuery {
public:
    explicit FrameExtentsQuery(QWidget *window);

    std::optional<QMargins> margins() const;

private:
    // X11 ids: the window asked about (0 when nothing was asked), and the
    // atom of the property that the answer comes in.
    std::uint32_t m_window = 0;
    std::uint32_t m_extentsAtom = 0;
};

#include "own_connection.h"
#include "window_frame.h"

// Under X11 the frame is known only once the window manager has framed the
// window, so ask it first (_NET_REQUEST_FRAME_EXTENTS): it answers by
// setting _NET_FRAME_EXTENTS on the still unmapped window. Some window
// managers list the request and do not answer before the map (fluxbox), so
// a confirmation follows the question: once it is back, the answer is
// there or is not coming.
class FrameExtentsQuery::Question {
public:
    explicit Question(std::unique_ptr<x11::OwnConnection> manager) : m_manager(std::move(manager))
    {
        if (m_manager->requestFrameExtents())
            m_confirmation = m_manager->askConfirmation();
    }

    // Usually the answer is there by now; otherwise this waits until the
    // window manager has got through our requests, which takes as long as
    // it is busy, not the length of a guess. A window manager that is stuck
    // altogether would not map the window either; the patience only keeps
    // Fretla from hanging with it.
    std::optional<QMargins> answer() const
    {
        if (!m_confirmation)
            return std::nullopt;
        if (const auto frame = m_manager->toldFrame())
            return frame;
        constexpr auto kPatience = std::chrono::seconds(1);
        m_manager->waitForConfirmation(*m_confirmation, x11::Clock::now() + kPatience);
        return m_manager->toldFrame();
    }

private:
    std::unique_ptr<x11::OwnConnection> m_manager;
    std::optional<int16_t> m_confirmation;
};

FrameExtentsQuery::FrameExtentsQuery(QWidget *window)
{
    if (auto manager = x11::OwnConnection::to(window))
        m_question = std::make_unique<Question>(std::move(manager));
}

FrameExtentsQuery::~FrameExtentsQuery() = default;

std::optional<QMargins> FrameExtentsQuery::margins() const
{
    return m_question ? m_question->answer() : std::nullopt;
}

#include "first_map.h"
#include "own_connection.h"
#include "replies.h"
#include "window_frame.h"

// Under X11 the frame is known only once the window manager has framed the
// window, so ask it first (_NET_REQUEST_FRAME_EXTENTS): it answers by
// setting _NET_FRAME_EXTENTS on the still unmapped window. Some window
// managers list the request and do not answer before the map (fluxbox), so
// a confirmation follows the question: once it is back, the answer is
// there or is not coming.
class FrameExtentsQuery::Question {
public:
    Question(QWidget *window, xcb_connection_t *qt)
        : m_window(window), m_qt(qt), m_extentsAtom(x11::askAtom(qt, "_NET_FRAME_EXTENTS")),
          m_manager(x11::OwnConnection::to(window))
    {
        if (m_manager && m_manager->requestFrameExtents())
            m_confirmation = m_manager->askConfirmation();
    }

    ~Question()
    {
        if (m_extentsAtom)
            xcb_discard_reply(m_qt, m_extentsAtom->sequence);
    }

    Question(const Question &) = delete;
    Question &operator=(const Question &) = delete;

    // Usually the answer is there by now; otherwise this waits until the
    // window manager has got through our requests, which takes as long as
    // it is busy, not the length of a guess. A window manager that is stuck
    // altogether would not map the window either; the patience only keeps
    // Fretla from hanging with it.
    FrameAnswer answer() const
    {
        if (!m_confirmation)
            return {};
        if (auto told = m_manager->toldFrame(); told.frame)
            return told;
        constexpr auto kPatience = std::chrono::seconds(1);
        m_manager->waitForConfirmation(*m_confirmation, x11::Clock::now() + kPatience);
        return m_manager->toldFrame();
    }

    // The atom was asked of Qt's connection with the question, and has long
    // been answered.
    void placeWhenMapped(FrameBeforeMap frame, const FramePlace &place)
    {
        if (!m_extentsAtom)
            return;
        const xcb_atom_t extents = x11::atomOf(m_qt, *m_extentsAtom);
        m_extentsAtom.reset();
        x11::placeFrameWhenMapped(m_window, m_qt, extents, frame, place);
    }

private:
    QWidget *m_window;
    xcb_connection_t *m_qt;
    std::optional<xcb_intern_atom_cookie_t> m_extentsAtom; // until its reply is read
    std::unique_ptr<x11::OwnConnection> m_manager;
    std::optional<int16_t> m_confirmation;
};

FrameExtentsQuery::FrameExtentsQuery(QWidget *window)
{
    if (xcb_connection_t *qt = x11::qtConnection())
        m_question = std::make_unique<Question>(window, qt);
}

FrameExtentsQuery::~FrameExtentsQuery() = default;

FrameAnswer FrameExtentsQuery::answer()
{
    return m_question ? m_question->answer() : FrameAnswer{};
}

void FrameExtentsQuery::placeWhenMapped(FrameBeforeMap frame, const FramePlace &place)
{
    if (m_question)
        m_question->placeWhenMapped(frame, place);
}

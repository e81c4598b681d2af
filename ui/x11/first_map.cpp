#include "first_map.h"
#include "own_connection.h"
#include "replies.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <optional>

namespace {

using x11::Clock;

// In ICCCM's WM_NORMAL_HINTS, the flag saying that the gravity is given,
// and the gravity's field, the last.
constexpr uint32_t kGravityGiven = 1U << 9U;
constexpr std::size_t kGravityField = x11::kSizeHintsFields - 1;

void setGravity(xcb_connection_t *connection, xcb_window_t window, xcb_gravity_t gravity)
{
    auto hints = x11::normalHints(connection, window);
    if (!hints)
        return;
    (*hints)[0] |= kGravityGiven;
    (*hints)[kGravityField] = gravity;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        x11::kSizeHintsFields, hints->data());
}

// Holds the X server for as long as it lives, and no longer than its time:
// no path can leave the display frozen.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t *connection) : m_connection(connection) { xcb_grab_server(m_connection); }
    ~ServerGrab()
    {
        xcb_ungrab_server(m_connection);
        xcb_flush(m_connection);
    }
    ServerGrab(const ServerGrab &) = delete;
    ServerGrab &operator=(const ServerGrab &) = delete;

private:
    xcb_connection_t *m_connection;
};

// Longer than the few requests of our own that the grab covers take on a
// loaded machine, and short enough not to be noticed if the map never
// comes.
constexpr auto kLongestGrab = std::chrono::milliseconds(250);

// How long the frame may take to reach its place after the map, and how
// many moves each telling of the frame may take: a window manager that is
// slower than that is left to finish the last move asked of it in its own
// time.
constexpr auto kPlacingTime = std::chrono::seconds(1);
constexpr int kMoves = 2;

// More off its place than the window manager's own rounding can put it.
constexpr int kOffPlace = 2;

// What the window does when it is shown, made just before Qt maps the
// window (QEvent::Show): with the frame unknown, holds the X server from
// then until the gravity is
// rewritten (Qt writes the size hints itself as it maps the window, always
// with a gravity that places the frame by a corner, and the window manager
// reads them only when it handles the map). Then, once the window manager
// has mapped the window in its frame, checks where the frame landed, and
// again each time the frame is told for a moment after: not every window
// manager centres by the gravity, nor places a frame that it told where
// asked (mutter 48 centres the window by its own size).
class PlaceOnFirstMap : public QObject, public QAbstractNativeEventFilter {
public:
    PlaceOnFirstMap(QWidget *window, xcb_connection_t *connection, xcb_atom_t extentsAtom, FrameBeforeMap frame,
                    FramePlace place)
        : QObject(window), m_window(window), m_connection(connection), m_extentsAtom(extentsAtom),
          m_place(std::move(place))
    {
        window->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
        if (frame == FrameBeforeMap::Unknown) {
            m_grab.emplace(m_connection);
            m_grabLimit.setSingleShot(true);
            m_grabLimit.setInterval(kLongestGrab);
            connect(&m_grabLimit, &QTimer::timeout, this, [this] { m_grab.reset(); });
            m_grabLimit.start();
        }
    }

    ~PlaceOnFirstMap() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    PlaceOnFirstMap(const PlaceOnFirstMap &) = delete;
    PlaceOnFirstMap &operator=(const PlaceOnFirstMap &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::ShowToParent && m_grab) { // sent once it is mapped
            setGravity(m_connection, windowId(), XCB_GRAVITY_CENTER);
            m_grab.reset();
            m_grabLimit.stop();
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr * /*result*/) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = x11::eventType(*event);
        if (!m_placingEnds && type == XCB_MAP_NOTIFY
            && reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == windowId()) {
            m_placingEnds = Clock::now() + kPlacingTime;
            m_toldSides = toldSides();
            placeFrame();
            // From then on the frame is the user's.
            QTimer::singleShot(kPlacingTime, this, &QObject::deleteLater);
        } else if (m_placingEnds && type == XCB_PROPERTY_NOTIFY) {
            // A new frame told after the map, as a window manager whose
            // frames are drawn by a client of its own may: placed as it is
            // told. The same frame told again, as some tell it on every
            // move, leaves the frame where the user may be taking it.
            const auto *changed = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (changed->window != windowId() || changed->atom != m_extentsAtom || Clock::now() >= *m_placingEnds)
                return false;
            if (const auto sides = toldSides(); sides != m_toldSides) {
                m_toldSides = sides;
                placeFrame();
            }
        }
        return false;
    }

private:
    xcb_window_t windowId() const { return static_cast<xcb_window_t>(m_window->winId()); }

    std::optional<x11::FrameSides> toldSides() const { return x11::toldSides(m_connection, windowId(), m_extentsAtom); }

    // How far the frame is from its place; nothing where it is close enough.
    std::optional<QPoint> offPlace(const x11::MeasuredFrame &measured) const
    {
        const QRect &frame = measured.outer;
        const QPoint off = m_place(frame.size(), measured.screen) - frame.topLeft();
        if (std::abs(off.x()) <= kOffPlace && std::abs(off.y()) <= kOffPlace)
            return std::nullopt;
        return off;
    }

    // Measured on Qt's connection first: a frame that is where it belongs
    // is left alone. Otherwise one closed loop over a connection of our
    // own, on which the window manager's answers can be waited for: wait
    // until the window manager has handled all that was asked of it (its
    // own placing can follow its map: kwin maps its frame at 0, 0 and then
    // places it, KWin under Wayland has it 1 x 1 at the map), measure, and
    // move where the frame is still off, a few times at most and within a
    // time; a frame that cannot be known then is left alone. A move is
    // never added to one the window manager has not handled yet.
    void placeFrame()
    {
        const auto first = x11::measuredFrame(m_connection, windowId(), x11::qtRoot(), m_extentsAtom);
        if (first && !offPlace(*first))
            return;
        const auto manager = x11::OwnConnection::to(m_window);
        if (!manager)
            return;
        xcb_connection_t *c = manager->connection();
        const xcb_window_t window = manager->window();
        const Clock::time_point deadline = *m_placingEnds;
        // Moved as a client moves itself (ICCCM): the client area to a place
        // of the root, by static gravity, which keeps it where asked. Not
        // every window manager reads the place so (pekwm places the frame
        // there, lwm moves it by other amounts), but each reads it the same
        // way every time: where a move falls short, the next asks for the
        // place asked before plus what is left.
        std::optional<QPoint> asked;
        for (int moves = 0; manager->confirmed(deadline); ++moves) {
            const auto frame = x11::measuredFrame(c, window, manager->root(), manager->extentsAtom());
            const auto off = frame ? offPlace(*frame) : std::nullopt;
            if (!off || moves == kMoves)
                return;
            if (!asked) {
                asked = x11::placeOnRoot(c, window, manager->root());
                if (!asked)
                    return;
                setGravity(c, window, XCB_GRAVITY_STATIC);
            }
            *asked += *off;
            const std::array<uint32_t, 2> place{static_cast<uint32_t>(asked->x()), static_cast<uint32_t>(asked->y())};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place.data());
        }
    }

    QWidget *m_window;
    xcb_connection_t *m_connection;
    xcb_atom_t m_extentsAtom;
    std::optional<ServerGrab> m_grab;
    QTimer m_grabLimit;
    FramePlace m_place;
    std::optional<Clock::time_point> m_placingEnds; // from the map on
    std::optional<x11::FrameSides> m_toldSides;
};

} // namespace

void x11::placeFrameWhenMapped(QWidget *window, xcb_connection_t *qt, xcb_atom_t extentsAtom, FrameBeforeMap frame,
                               const FramePlace &place)
{
    new PlaceOnFirstMap(window, qt, extentsAtom, frame, place); // ends itself once the window is mapped
}

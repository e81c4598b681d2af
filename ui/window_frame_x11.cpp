#include "window_frame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace {

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply> ReplyPtr<Reply> adopt(Reply *reply)
{
    return {reply, &std::free};
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

xcb_intern_atom_cookie_t askAtom(xcb_connection_t *connection, std::string_view name)
{
    return xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
}

xcb_atom_t atomOf(xcb_connection_t *connection, xcb_intern_atom_cookie_t cookie)
{
    const auto reply = adopt(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                            xcb_atom_t type, uint32_t count)
{
    return adopt(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, count), nullptr));
}

// The 32-bit values of a property of the type asked for; none where it has
// another format, or more values than were asked for.
std::span<const uint32_t> values(const ReplyPtr<xcb_get_property_reply_t> &reply)
{
    if (!reply || reply->format != 32 || reply->bytes_after != 0)
        return {};
    return {static_cast<const uint32_t *>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(uint32_t)};
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && QGuiApplication::platformName() == QLatin1String("xcb") ? connection : nullptr;
}

// A connection of our own to Qt's display, for waiting on events that
// Qt's reader would otherwise take: Qt reads its own connection in a
// thread of its own. The same display is the one with the same root.
Connection ownConnection(xcb_window_t qtRoot)
{
    Connection connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0)
        return {nullptr, &xcb_disconnect};
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        if (screens.data->root == qtRoot)
            return connection;
    }
    return {nullptr, &xcb_disconnect};
}

using Clock = std::chrono::steady_clock;

// Hands each event that comes on the connection before the deadline to
// done, which says whether the wait is over. Sleeps in poll() in between:
// nothing is asked of the server while waiting.
template<typename Done> void waitForEvent(xcb_connection_t *connection, Clock::time_point deadline, Done done)
{
    while (xcb_connection_has_error(connection) == 0) {
        while (auto event = adopt(xcb_poll_for_event(connection))) {
            if (done(*event))
                return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (poll(&socket, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return;
    }
}

uint8_t eventType(const xcb_generic_event_t &event)
{
    constexpr uint8_t kSentByClient = 0x80;
    return event.response_type & static_cast<uint8_t>(~kSentByClient);
}

// _NET_FRAME_EXTENTS is left, right, top, bottom. A window manager's
// answer is outside input: sides that are negative as numbers, or that
// together leave no room for the window on the screen, are no frame.
std::optional<QMargins> plausibleFrame(std::span<const uint32_t> sides, QSize screen)
{
    constexpr std::size_t kSides = 4;
    if (sides.size() != kSides || screen.isEmpty())
        return std::nullopt;
    constexpr auto kLargest = static_cast<uint32_t>(std::numeric_limits<int>::max());
    if (std::any_of(sides.begin(), sides.end(), [](uint32_t side) { return side > kLargest; }))
        return std::nullopt;
    const uint64_t across = uint64_t{sides[0]} + sides[1];
    const uint64_t down = uint64_t{sides[2]} + sides[3];
    if (across >= static_cast<uint64_t>(screen.width()) || down >= static_cast<uint64_t>(screen.height()))
        return std::nullopt;
    return QMargins(static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                    static_cast<int>(sides[3]));
}

// How long a busy window manager is waited for, before the map and after.
constexpr auto kPatience = std::chrono::seconds(1);

} // namespace

// Under X11 the frame is known only once the window manager has framed the
// window, so ask it first (_NET_REQUEST_FRAME_EXTENTS): it answers by
// setting _NET_FRAME_EXTENTS on the still unmapped window. Only a window
// manager that says it supports the request is asked. Some list it and do
// not answer before the map (fluxbox), so a probe follows the question: an
// unmapped window of our own that we ask to move. The window manager passes
// that on for a window it does not manage, and it handles our requests in
// the order they were sent: once the probe has moved, the answer is there
// or is not coming. Question, probe and wait go over a connection of our
// own, which the probe belongs to.
class FrameExtentsQuery::Question {
public:
    static std::unique_ptr<Question> ask(QWidget *window)
    {
        xcb_connection_t *qt = x11Connection();
        if (!qt)
            return nullptr;
        const auto windowId = static_cast<xcb_window_t>(window->winId());
        // A round trip on Qt's connection, so that the window exists for ours.
        const auto geometry = adopt(xcb_get_geometry_reply(qt, xcb_get_geometry(qt, windowId), nullptr));
        if (!geometry)
            return nullptr;
        Connection connection = ownConnection(geometry->root);
        if (!connection)
            return nullptr;
        return std::unique_ptr<Question>(new Question(std::move(connection), windowId, geometry->root));
    }

    Question(const Question &) = delete;
    Question &operator=(const Question &) = delete;

    ~Question()
    {
        if (m_probe != XCB_WINDOW_NONE)
            xcb_destroy_window(m_connection.get(), m_probe);
        xcb_flush(m_connection.get());
    }

    // Usually the answer is there by now; otherwise this waits until the
    // window manager has got through our requests, which takes as long as
    // it is busy, not the length of a guess. A window manager that is stuck
    // altogether would not map the window either; the patience only keeps
    // Fretla from hanging with it.
    std::optional<QMargins> answer() const
    {
        if (m_probe == XCB_WINDOW_NONE)
            return std::nullopt;
        xcb_connection_t *connection = m_connection.get();
        std::optional<QMargins> frame = extents();
        if (frame)
            return frame;
        bool probeMoved = false;
        waitForEvent(connection, Clock::now() + kPatience, [&](const xcb_generic_event_t &event) {
            const uint8_t type = eventType(event);
            if (type == XCB_CONFIGURE_NOTIFY) {
                const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
                probeMoved = probeMoved || (configure.window == m_probe && configure.x == kProbeMovedLeft);
            } else if (type == XCB_DESTROY_NOTIFY) {
                probeMoved
                    = probeMoved || reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window == m_probe;
            }
            return probeMoved;
        });
        return extents();
    }

private:
    // Where the probe window is asked to move to; it is made at 0.
    static constexpr int16_t kProbeMovedLeft = 1;

    Question(Connection connection, xcb_window_t window, xcb_window_t root)
        : m_connection(std::move(connection)), m_window(window)
    {
        xcb_connection_t *c = m_connection.get();
        // All questions go out at once: one round trip, not four.
        const auto rootCookie = xcb_get_geometry(c, root);
        const auto supportedCookie = askAtom(c, "_NET_SUPPORTED");
        const auto requestCookie = askAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
        const auto extentsCookie = askAtom(c, "_NET_FRAME_EXTENTS");
        const auto rootGeometry = adopt(xcb_get_geometry_reply(c, rootCookie, nullptr));
        const xcb_atom_t supported = atomOf(c, supportedCookie);
        const xcb_atom_t request = atomOf(c, requestCookie);
        m_extentsAtom = atomOf(c, extentsCookie);
        if (!rootGeometry)
            return;
        m_screen = QSize(rootGeometry->width, rootGeometry->height);

        constexpr uint32_t kMaxSupportedAtoms = 4096;
        const auto supportedList = property(c, root, supported, XCB_ATOM_ATOM, kMaxSupportedAtoms);
        const auto atoms = values(supportedList);
        if (std::find(atoms.begin(), atoms.end(), request) == atoms.end())
            return;

        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = request;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));

        m_probe = xcb_generate_id(c);
        const std::array<uint32_t, 1> probeEvents{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, probeEvents.data());
        const std::array<uint32_t, 1> probeLeft{kProbeMovedLeft};
        xcb_configure_window(c, m_probe, XCB_CONFIG_WINDOW_X, probeLeft.data());
        xcb_flush(c);
    }

    std::optional<QMargins> extents() const
    {
        constexpr uint32_t kSides = 4;
        return plausibleFrame(values(property(m_connection.get(), m_window, m_extentsAtom, XCB_ATOM_CARDINAL, kSides)),
                              m_screen);
    }

    Connection m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_extentsAtom = XCB_ATOM_NONE;
    xcb_window_t m_probe = XCB_WINDOW_NONE;
    QSize m_screen;
};

FrameExtentsQuery::FrameExtentsQuery(QWidget *window) : m_question(Question::ask(window)) { }

FrameExtentsQuery::~FrameExtentsQuery() = default;

std::optional<QMargins> FrameExtentsQuery::margins() const
{
    return m_question ? m_question->answer() : std::nullopt;
}

namespace {

// ICCCM's WM_NORMAL_HINTS: eighteen 32-bit fields, the gravity last, and the
// flag saying that the gravity is given.
constexpr uint32_t kSizeHintsFields = 18;
constexpr std::size_t kGravityField = 17;
constexpr uint32_t kGravityGiven = 1U << 9U;

void setGravity(xcb_connection_t *connection, xcb_window_t window, xcb_gravity_t gravity)
{
    const auto reply = property(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kSizeHintsFields);
    const auto fields = values(reply);
    if (fields.size() != kSizeHintsFields)
        return;
    std::array<uint32_t, kSizeHintsFields> hints{};
    std::copy(fields.begin(), fields.end(), hints.begin());
    hints[0] |= kGravityGiven;
    hints[kGravityField] = gravity;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        kSizeHintsFields, hints.data());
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

// A window manager that has just mapped the window answers a move at once;
// one that ignores it costs no more than this, each time.
constexpr auto kMoveAnswered = std::chrono::milliseconds(200);
constexpr int kMoves = 2;

// Returns once the window manager has got through what it was asked
// before, or after kMoveAnswered: it passes on the move of a window that it
// does not manage in its turn. The probe is a window that can be drawn
// into: lwm passes on no move of an input-only one.
void waitForWindowManager(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_window_t probe = xcb_generate_id(connection);
    const std::array<uint32_t, 1> events{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events.data());
    const std::array<uint32_t, 1> moved{1};
    xcb_configure_window(connection, probe, XCB_CONFIG_WINDOW_X, moved.data());
    xcb_flush(connection);
    waitForEvent(connection, Clock::now() + kMoveAnswered, [probe](const xcb_generic_event_t &event) {
        return eventType(event) == XCB_CONFIGURE_NOTIFY
            && reinterpret_cast<const xcb_configure_notify_event_t &>(event).window == probe;
    });
    xcb_destroy_window(connection, probe);
}

// More off centre than the window manager's own rounding can put it.
constexpr int kOffCentre = 2;

// The window that the window manager put the window into, as a child of
// the root: the window itself where it reparents it to none. A window
// manager nests frames only a few deep.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window)
{
    constexpr int kDeepest = 16;
    for (int depth = 0; depth < kDeepest; ++depth) {
        const auto tree = adopt(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        window = tree->parent;
    }
    return window;
}

// The frame's outer rectangle on the screen, in the server's pixels: by
// _NET_FRAME_EXTENTS where the window manager tells a plausible frame
// (its frame window may hold invisible borders), else the window that it
// put the window into (the window itself where it reparents it to none),
// X border included.
std::optional<QRect> outerFrame(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extentsAtom)
{
    const auto client = adopt(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!client)
        return std::nullopt;
    const xcb_window_t root = client->root;
    const auto where = adopt(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!where)
        return std::nullopt;
    const QRect clientArea(where->dst_x, where->dst_y, client->width, client->height);
    const auto rootGeometry = adopt(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
    const QSize screen = rootGeometry ? QSize(rootGeometry->width, rootGeometry->height) : QSize();
    constexpr uint32_t kSides = 4;
    if (const auto frame
        = plausibleFrame(values(property(connection, window, extentsAtom, XCB_ATOM_CARDINAL, kSides)), screen))
        return clientArea.marginsAdded(*frame);

    const xcb_window_t topLevel = topLevelOf(connection, window);
    const auto frame = adopt(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, topLevel), nullptr));
    if (!frame)
        return std::nullopt;
    const int border = frame->border_width;
    return QRect(frame->x, frame->y, frame->width + 2 * border, frame->height + 2 * border);
}

// What the window does when it is shown: with the frame unknown, holds the
// X server from just before Qt maps the window until the gravity is
// rewritten (Qt writes the size hints itself as it maps the window, always
// with a gravity that places the frame by a corner, and the window manager
// reads them only when it handles the map). Then, once the window manager
// has mapped the window in its frame, checks where the frame landed: not
// every window manager centres by the gravity, nor places a frame that it
// told where asked (mutter 48 centres the window by its own size). One
// that is more than a little off is moved, and waited for, before Qt gets
// to draw the window.
class PlaceOnFirstMap : public QObject, public QAbstractNativeEventFilter {
public:
    PlaceOnFirstMap(QWidget *window, xcb_connection_t *connection, FrameBeforeMap frame)
        : QObject(window), m_window(window), m_connection(connection), m_frame(frame)
    {
        m_extentsAtom = atomOf(connection, askAtom(connection, "_NET_FRAME_EXTENTS"));
        window->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_grabLimit.setSingleShot(true);
        m_grabLimit.setInterval(kLongestGrab);
        connect(&m_grabLimit, &QTimer::timeout, this, [this] { m_grab.reset(); });
    }

    ~PlaceOnFirstMap() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    PlaceOnFirstMap(const PlaceOnFirstMap &) = delete;
    PlaceOnFirstMap &operator=(const PlaceOnFirstMap &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || m_frame != FrameBeforeMap::Unknown)
            return false;
        if (event->type() == QEvent::Show && !m_gravitySet) { // sent just before the window is mapped
            m_grab.emplace(m_connection);
            m_grabLimit.start();
        } else if (event->type() == QEvent::ShowToParent && m_grab) { // sent once it is
            setGravity(m_connection, windowId(), XCB_GRAVITY_CENTER);
            m_gravitySet = true;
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
        if (!m_placed && ::eventType(*event) == XCB_MAP_NOTIFY
            && reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == windowId()) {
            m_placed = true;
            placeFrame();
            deleteLater(); // once: from here on the frame is the user's
        }
        return false;
    }

private:
    xcb_window_t windowId() const { return static_cast<xcb_window_t>(m_window->winId()); }

    // Where the frame belongs: centred on the window's screen, as placed
    // before the map, in the server's pixels.
    QPoint centredTopLeft(QSize outer) const
    {
        const QScreen *screen = m_window->screen();
        const QRect logical = screen->geometry();
        const QSizeF device = QSizeF(logical.size()) * screen->devicePixelRatio();
        return logical.topLeft()
            + QPoint(static_cast<int>(std::floor((device.width() - outer.width()) / 2.0)),
                     static_cast<int>(std::floor((device.height() - outer.height()) / 2.0)));
    }

    // Measured on Qt's connection first, which costs two round trips: a
    // frame that is where it belongs is left alone. One that is not may
    // still be on its way: the window manager's own placing can follow
    // its map. So the rest goes over a connection of our own, on which the
    // window manager's answers can be waited for.
    void placeFrame()
    {
        const xcb_window_t window = windowId();
        const auto frame = outerFrame(m_connection, window, m_extentsAtom);
        if (!frame || isCentred(*frame))
            return;
        const xcb_window_t root = rootOf(window);
        if (!m_own)
            m_own = ownConnection(root);
        if (!m_own)
            return;
        xcb_connection_t *c = m_own.get();
        const xcb_window_t topLevel = topLevelOf(c, window);
        // The window manager answers a move by moving the frame, or by
        // telling the window where it is (a synthetic ConfigureNotify).
        const std::array<uint32_t, 1> structure{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(c, topLevel, XCB_CW_EVENT_MASK, structure.data());
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, structure.data());
        waitForWindowManager(c, root);
        // Moved as a client moves itself (ICCCM): the client area to a place
        // of the root, by static gravity, which keeps it where asked. Not
        // every window manager reads the place so, but each reads it the
        // same way every time: where a first move falls short, the second
        // asks for the first place plus what is left.
        std::optional<QPoint> asked;
        for (int move = 0; move < kMoves; ++move) {
            const auto now = outerFrame(c, window, m_extentsAtom);
            if (!now || isCentred(*now))
                return;
            const auto client
                = adopt(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
            if (!client)
                return;
            const QPoint off = centredTopLeft(now->size()) - now->topLeft();
            if (!asked)
                setGravity(c, window, XCB_GRAVITY_STATIC);
            asked = asked.value_or(QPoint(client->dst_x, client->dst_y)) + off;
            const std::array<uint32_t, 2> place{static_cast<uint32_t>(asked->x()), static_cast<uint32_t>(asked->y())};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place.data());
            xcb_flush(c);
            waitForEvent(c, Clock::now() + kMoveAnswered,
                         [](const xcb_generic_event_t &event) { return ::eventType(event) == XCB_CONFIGURE_NOTIFY; });
            waitForWindowManager(c, root);
        }
    }

    bool isCentred(const QRect &frame) const
    {
        const QPoint off = centredTopLeft(frame.size()) - frame.topLeft();
        return std::abs(off.x()) <= kOffCentre && std::abs(off.y()) <= kOffCentre;
    }

    xcb_window_t rootOf(xcb_window_t window) const
    {
        const auto geometry
            = adopt(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        return geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
    }

    QWidget *m_window;
    xcb_connection_t *m_connection;
    xcb_atom_t m_extentsAtom = XCB_ATOM_NONE;
    Connection m_own{nullptr, &xcb_disconnect};
    std::optional<ServerGrab> m_grab;
    QTimer m_grabLimit;
    FrameBeforeMap m_frame;
    bool m_gravitySet = false;
    bool m_placed = false;
};

} // namespace

void centreFrameWhenMapped(QWidget *window, FrameBeforeMap frame)
{
    xcb_connection_t *connection = x11Connection();
    if (connection)
        new PlaceOnFirstMap(window, connection, frame); // ends itself once the window is mapped
}

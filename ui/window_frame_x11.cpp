#include "window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>

namespace {

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply> ReplyPtr<Reply> adopt(Reply *reply)
{
    return {reply, &std::free};
}

xcb_intern_atom_cookie_t askAtom(xcb_connection_t *connection, std::string_view name)
{
    return xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
}

xcb_atom_t atomOf(xcb_connection_t *connection, xcb_intern_atom_cookie_t cookie)
{
    const auto reply = adopt(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

ReplyPtr<xcb_get_property_reply_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type, uint32_t count)
{
    return adopt(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr));
}

std::span<const uint32_t> values(const ReplyPtr<xcb_get_property_reply_t> &reply)
{
    if (!reply || reply->format != 32)
        return {};
    return {static_cast<const uint32_t *>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(uint32_t)};
}

// Where the probe window is asked to move to; it is made at 0.
constexpr int16_t kProbeMovedLeft = 1;

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && QGuiApplication::platformName() == QLatin1String("xcb") ? connection : nullptr;
}

} // namespace

// Under X11 the frame is known only once the window manager has framed the
// window, so ask it first (_NET_REQUEST_FRAME_EXTENTS): it answers by
// setting _NET_FRAME_EXTENTS on the still unmapped window. Only a window
// manager that says it supports the request is asked. Some list it and do
// not answer before the map (fluxbox), so a probe follows the question: an
// unmapped window of our own that we ask to move. The window manager passes
// that on for a window it does not manage, and it handles our requests in
// the order they were sent: once the probe has moved, the answer is there
// or is not coming.
FrameExtentsQuery::FrameExtentsQuery(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto windowId = static_cast<xcb_window_t>(window->winId());

    // All four questions go out at once: one round trip, not four.
    const auto geometryCookie = xcb_get_geometry(connection, windowId);
    const auto supportedCookie = askAtom(connection, "_NET_SUPPORTED");
    const auto requestCookie = askAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const auto extentsCookie = askAtom(connection, "_NET_FRAME_EXTENTS");
    const auto geometry = adopt(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const xcb_atom_t supported = atomOf(connection, supportedCookie);
    const xcb_atom_t request = atomOf(connection, requestCookie);
    m_extentsAtom = atomOf(connection, extentsCookie);
    if (!geometry)
        return;
    const xcb_window_t root = geometry->root;

    constexpr uint32_t kMaxSupportedAtoms = 4096;
    const auto supportedList = cardinals(connection, root, supported, XCB_ATOM_ATOM, kMaxSupportedAtoms);
    const auto atoms = values(supportedList);
    if (std::find(atoms.begin(), atoms.end(), request) == atoms.end())
        return;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = windowId;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));

    m_probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::array<uint32_t, 1> probeLeft{kProbeMovedLeft};
    xcb_configure_window(connection, m_probe, XCB_CONFIG_WINDOW_X, probeLeft.data());
    xcb_flush(connection);
    m_window = windowId;
}

// Read once, while the window is still unmapped. Usually the answer is there
// by now; otherwise this waits only until the window manager has got through
// our requests, which takes as long as it is busy, not the length of a
// guess. A window manager that is stuck altogether would not map the window
// either; the patience only keeps Fretla from hanging with it.
std::optional<QMargins> FrameExtentsQuery::margins() const
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !m_window)
        return std::nullopt;
    const auto extents = [&]() -> std::optional<QMargins> {
        const auto reply = cardinals(connection, m_window, m_extentsAtom, XCB_ATOM_CARDINAL, 4);
        const auto frame = values(reply);
        if (frame.size() != 4) // left, right, top, bottom
            return std::nullopt;
        return QMargins(static_cast<int>(frame[0]), static_cast<int>(frame[2]), static_cast<int>(frame[1]),
                        static_cast<int>(frame[3]));
    };
    std::optional<QMargins> frame = extents();
    if (!frame) {
        const auto probeMoved = [&] {
            const auto probe
                = adopt(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, m_probe), nullptr));
            return !probe || probe->x == kProbeMovedLeft;
        };
        using namespace std::chrono_literals;
        constexpr auto kPatience = 1s;
        constexpr auto kPollInterval = 100us;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!probeMoved() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kPollInterval);
        frame = extents();
    }
    xcb_destroy_window(connection, m_probe); // its work is done
    xcb_flush(connection);
    return frame;
}

namespace {

// ICCCM's WM_NORMAL_HINTS: eighteen 32-bit fields, the gravity last, and the
// flag saying that the gravity is given.
constexpr uint32_t kSizeHintsFields = 18;
constexpr std::size_t kGravityField = 17;
constexpr uint32_t kGravityGiven = 1U << 9U;

// Qt writes the window's size hints itself as it maps the window, always
// with a gravity that places the frame by a corner. The window manager
// reads them only when it handles the map, so the server is held from just
// before Qt maps the window until the gravity is rewritten: no other client,
// the window manager included, runs in between. The grab lasts a few
// requests of our own, and nothing in between waits on another client.
class CentreGravityOnMap : public QObject {
public:
    CentreGravityOnMap(QWidget *window, xcb_connection_t *connection)
        : QObject(window), m_window(window), m_connection(connection)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show) { // sent just before the window is mapped
            xcb_grab_server(m_connection);
            m_held = true;
        } else if (event->type() == QEvent::ShowToParent && m_held) { // sent once it is
            centreGravity();
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
            m_window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    void centreGravity() const
    {
        const auto windowId = static_cast<xcb_window_t>(m_window->winId());
        const auto reply
            = cardinals(m_connection, windowId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kSizeHintsFields);
        const auto fields = values(reply);
        if (fields.size() != kSizeHintsFields)
            return;
        std::array<uint32_t, kSizeHintsFields> hints{};
        std::copy(fields.begin(), fields.end(), hints.begin());
        hints[0] |= kGravityGiven;
        hints[kGravityField] = XCB_GRAVITY_CENTER;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, windowId, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, kSizeHintsFields, hints.data());
    }

    QWidget *m_window;
    xcb_connection_t *m_connection;
    bool m_held = false;
};

} // namespace

// By ICCCM's centre gravity the window manager places the frame so that its
// centre is where the window's centre was when the window was mapped,
// whatever size the frame turns out to be.
void centreFrameWhenMapped(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (connection)
        new CentreGravityOnMap(window, connection); // ends itself once the window is mapped
}

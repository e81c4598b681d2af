#include "window_manager.h"

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h> // the name of Qt's display, no more
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

namespace x11 {
namespace {

// The geometry of the window that the window manager put the window into,
// as a child of the root: the window itself where it reparents it to none.
// A window manager nests frames only a few deep. Each level's tree and
// geometry are asked together: one round trip a level.
ReplyPtr<xcb_get_geometry_reply_t> topLevelGeometry(xcb_connection_t *connection, xcb_window_t window)
{
    constexpr int kDeepest = 16;
    for (int depth = 0; depth < kDeepest; ++depth) {
        const auto treeCookie = xcb_query_tree(connection, window);
        const auto geometryCookie = xcb_get_geometry(connection, window);
        const auto tree = adopt(xcb_query_tree_reply(connection, treeCookie, nullptr));
        auto here = adopt(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return here;
        window = tree->parent;
    }
    return geometry(connection, window);
}

// What the window manager says of a window's frame, as read, before it is
// believed.
struct FrameReport {
    QRect client; // the client area on the root, in the server's pixels
    QSize screen; // the root's size, as it is now
    std::span<const uint32_t> extents;
    const xcb_get_geometry_reply_t *frameWindow = nullptr; // the top-level window, where asked
};

// The one rule for everything a window manager says of a frame, whatever
// its source: _NET_FRAME_EXTENTS counts as four 32-bit sides that are not
// negative as numbers, and where it does not, the window that frames the
// client counts only if it can be drawn (a depth of 1 to 32); either way
// the frame must hold the client area whole and be no larger than the
// screen plus the client. Anything else is no frame known, and the window
// is left where the window manager puts it.
std::optional<QRect> believedFrame(const FrameReport &report)
{
    constexpr auto kLargest = static_cast<uint32_t>(std::numeric_limits<int>::max());
    constexpr uint8_t kDeepestColour = 32;
    std::optional<QRect> outer;
    const auto &sides = report.extents;
    if (sides.size() == kFrameSides
        && std::all_of(sides.begin(), sides.end(), [](uint32_t side) { return side <= kLargest; })) {
        const int64_t left = report.client.x() - int64_t{sides[0]};
        const int64_t top = report.client.y() - int64_t{sides[2]};
        const int64_t width = report.client.width() + int64_t{sides[0]} + sides[1];
        const int64_t height = report.client.height() + int64_t{sides[2]} + sides[3];
        if (width <= int64_t{report.screen.width()} + report.client.width()
            && height <= int64_t{report.screen.height()} + report.client.height())
            outer = QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                          static_cast<int>(height));
    } else if (const xcb_get_geometry_reply_t *frame = report.frameWindow;
               frame != nullptr && frame->depth >= 1 && frame->depth <= kDeepestColour) {
        const int border = frame->border_width;
        outer = QRect(frame->x, frame->y, frame->width + 2 * border, frame->height + 2 * border);
    }
    if (!outer || !outer->contains(report.client) || outer->width() > report.screen.width() + report.client.width()
        || outer->height() > report.screen.height() + report.client.height())
        return std::nullopt;
    return outer;
}

QSize sizeOf(const ReplyPtr<xcb_get_geometry_reply_t> &geometry)
{
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

} // namespace

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && QGuiApplication::platformName() == QLatin1String("xcb") ? connection : nullptr;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t *connection)
{
    return atomOf(connection, askAtom(connection, "_NET_FRAME_EXTENTS"));
}

std::optional<QRect> measuredFrame(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extentsAtom)
{
    // Asked in as few round trips as the answers allow: the server may be
    // as busy as the window manager while the frame is being placed.
    const auto clientCookie = xcb_get_geometry(connection, window);
    const auto extentsCookie = xcb_get_property(connection, 0, window, extentsAtom, XCB_ATOM_CARDINAL, 0, kFrameSides);
    const auto client = adopt(xcb_get_geometry_reply(connection, clientCookie, nullptr));
    const auto extents = adopt(xcb_get_property_reply(connection, extentsCookie, nullptr));
    if (!client)
        return std::nullopt;
    const auto whereCookie = xcb_translate_coordinates(connection, window, client->root, 0, 0);
    const auto screenCookie = xcb_get_geometry(connection, client->root);
    const auto frameWindow = topLevelGeometry(connection, window);
    const auto where = adopt(xcb_translate_coordinates_reply(connection, whereCookie, nullptr));
    const auto screen = adopt(xcb_get_geometry_reply(connection, screenCookie, nullptr));
    if (!where)
        return std::nullopt;
    return believedFrame({QRect(where->dst_x, where->dst_y, client->width, client->height), sizeOf(screen),
                          values(extents), frameWindow.get()});
}

std::unique_ptr<WindowManager> WindowManager::of(QWidget *qtWindow)
{
    xcb_connection_t *qt = qtConnection();
    if (!qt)
        return nullptr;
    const auto window = static_cast<xcb_window_t>(qtWindow->winId());
    // A round trip on Qt's connection, so that the window and what Qt set
    // on it exist for ours.
    const auto placed = geometry(qt, window);
    if (!placed)
        return nullptr;
    // The display by the name Qt opened (DISPLAY may name another, even one
    // that hangs, where -display was given), and proven the same by our
    // pid on this window (_NET_WM_PID, which Qt sets as it makes the
    // window): two servers can have the same root.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (display == nullptr)
        return nullptr;
    Connection connection(xcb_connect(XDisplayString(display), nullptr), &xcb_disconnect);
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c) != 0)
        return nullptr;
    const auto pidProperty = property(c, window, atomOf(c, askAtom(c, "_NET_WM_PID")), XCB_ATOM_CARDINAL, 1);
    const auto pid = values(pidProperty);
    if (pid.size() != 1 || pid[0] != static_cast<uint32_t>(getpid()))
        return nullptr;
    return std::unique_ptr<WindowManager>(new WindowManager(std::move(connection), window, placed->root));
}

WindowManager::WindowManager(Connection connection, xcb_window_t window, xcb_window_t root)
    : m_connection(std::move(connection)), m_window(window), m_root(root)
{
    xcb_connection_t *c = m_connection.get();
    m_extentsAtom = frameExtentsAtom(c);
    m_probe = xcb_generate_id(c);
    const std::array<uint32_t, 1> probeEvents{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, probeEvents.data());
}

WindowManager::~WindowManager()
{
    xcb_destroy_window(m_connection.get(), m_probe);
    xcb_flush(m_connection.get());
}

bool WindowManager::requestFrameExtents()
{
    xcb_connection_t *c = m_connection.get();
    const auto supportedCookie = askAtom(c, "_NET_SUPPORTED");
    const auto requestCookie = askAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t supported = atomOf(c, supportedCookie);
    const xcb_atom_t request = atomOf(c, requestCookie);
    constexpr uint32_t kMaxSupportedAtoms = 4096;
    const auto supportedList = property(c, m_root, supported, XCB_ATOM_ATOM, kMaxSupportedAtoms);
    const auto atoms = values(supportedList);
    if (request == XCB_ATOM_NONE || std::find(atoms.begin(), atoms.end(), request) == atoms.end())
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_window;
    message.type = request;
    xcb_send_event(c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    return true;
}

std::optional<QMargins> WindowManager::toldFrame() const
{
    xcb_connection_t *c = m_connection.get();
    const QRect client(QPoint(0, 0), sizeOf(geometry(c, m_window)));
    const auto extents = property(c, m_window, m_extentsAtom, XCB_ATOM_CARDINAL, kFrameSides);
    const auto outer = believedFrame({client, sizeOf(geometry(c, m_root)), values(extents)});
    if (!outer || client.isEmpty())
        return std::nullopt;
    return QMargins(client.left() - outer->left(), client.top() - outer->top(), outer->right() - client.right(),
                    outer->bottom() - client.bottom());
}

int16_t WindowManager::askConfirmation()
{
    // Each time to a place of its own, so that no earlier move is taken
    // for this one.
    constexpr int16_t kPlaces = 1000;
    m_probeMoves = static_cast<int16_t>(m_probeMoves % kPlaces + 1);
    const std::array<uint32_t, 1> place{static_cast<uint32_t>(m_probeMoves)};
    xcb_configure_window(m_connection.get(), m_probe, XCB_CONFIG_WINDOW_X, place.data());
    xcb_flush(m_connection.get());
    return m_probeMoves;
}

bool WindowManager::waitForConfirmation(int16_t asked, Clock::time_point deadline)
{
    return waitForEvent(m_connection.get(), deadline, [this, asked](const xcb_generic_event_t &event) {
        if (eventType(event) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        return configure.window == m_probe && configure.x == asked;
    });
}

} // namespace x11

#include "replies.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h> // the root of Qt's display, no more

#include <algorithm>
#include <limits>

namespace x11 {
namespace {

ReplyPtr<xcb_get_geometry_reply_t> geometryReply(xcb_connection_t *connection, xcb_get_geometry_cookie_t asked)
{
    return adopt(xcb_get_geometry_reply(connection, asked, nullptr));
}

QSize sizeOf(const ReplyPtr<xcb_get_geometry_reply_t> &geometry)
{
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

template<std::size_t count> std::optional<std::array<uint32_t, count>> exactly(const std::vector<uint32_t> &values)
{
    if (values.size() != count)
        return std::nullopt;
    std::array<uint32_t, count> fields{};
    std::copy(values.begin(), values.end(), fields.begin());
    return fields;
}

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
        auto here = geometryReply(connection, geometryCookie);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return here;
        window = tree->parent;
    }
    return geometryReply(connection, xcb_get_geometry(connection, window));
}

// What the window manager says of a window's frame, as read, before it is
// believed.
struct FrameReport {
    QRect client; // the client area on the root, in the server's pixels
    QSize screen; // the root's size, as it is now
    std::optional<FrameSides> extents;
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
    if (const auto &sides = report.extents;
        sides && std::all_of(sides->begin(), sides->end(), [](uint32_t side) { return side <= kLargest; })) {
        const auto [left, right, top, bottom] = *sides;
        const int64_t width = report.client.width() + int64_t{left} + right;
        const int64_t height = report.client.height() + int64_t{top} + bottom;
        if (width <= int64_t{report.screen.width()} + report.client.width()
            && height <= int64_t{report.screen.height()} + report.client.height())
            outer = QRect(static_cast<int>(report.client.x() - int64_t{left}),
                          static_cast<int>(report.client.y() - int64_t{top}), static_cast<int>(width),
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

std::optional<FrameSides> sidesOf(xcb_connection_t *connection, xcb_get_property_cookie_t asked)
{
    return exactly<kFrameSides>(values32(connection, asked, XCB_ATOM_CARDINAL));
}

} // namespace

xcb_connection_t *qtConnection()
{
    // Qt offers its X11 interface on X11 alone.
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_window_t qtRoot()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = native ? native->display() : nullptr;
    return display ? static_cast<xcb_window_t>(XDefaultRootWindow(display)) : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t frameExtentsAtom(xcb_connection_t *connection)
{
    return atomOf(connection, askAtom(connection, "_NET_FRAME_EXTENTS"));
}

xcb_get_property_cookie_t askProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type, uint32_t most)
{
    return xcb_get_property(connection, 0, window, name, type, 0, most);
}

std::vector<uint32_t> values32(xcb_connection_t *connection, xcb_get_property_cookie_t asked, xcb_atom_t type)
{
    const auto reply = adopt(xcb_get_property_reply(connection, asked, nullptr));
    if (!reply || reply->type != type || reply->format != 32 || reply->bytes_after != 0)
        return {};
    const auto *first = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / sizeof(uint32_t)};
}

std::optional<FrameSides> toldSides(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extentsAtom)
{
    return sidesOf(connection, askProperty(connection, window, extentsAtom, XCB_ATOM_CARDINAL, kFrameSides));
}

FrameAnswer toldFrame(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root, xcb_atom_t extentsAtom)
{
    // Asked together: one round trip.
    const auto clientCookie = xcb_get_geometry(connection, window);
    const auto extentsCookie = askProperty(connection, window, extentsAtom, XCB_ATOM_CARDINAL, kFrameSides);
    const auto screenCookie = xcb_get_geometry(connection, root);
    const QRect client(QPoint(0, 0), sizeOf(geometryReply(connection, clientCookie)));
    const auto extents = sidesOf(connection, extentsCookie);
    const QSize screen = sizeOf(geometryReply(connection, screenCookie));
    const auto outer = believedFrame({client, screen, extents});
    FrameAnswer answer{std::nullopt, screen.isEmpty() ? std::nullopt : std::optional(screen)};
    if (outer && !client.isEmpty())
        answer.frame = QMargins(client.left() - outer->left(), client.top() - outer->top(),
                                outer->right() - client.right(), outer->bottom() - client.bottom());
    return answer;
}

std::optional<MeasuredFrame> measuredFrame(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root,
                                           xcb_atom_t extentsAtom)
{
    // Asked in as few round trips as the answers allow, the server being as
    // busy as the window manager while the frame is being placed: one where
    // the window manager tells the frame, and the tree up to the frame
    // window besides where it does not.
    const auto clientCookie = xcb_get_geometry(connection, window);
    const auto extentsCookie = askProperty(connection, window, extentsAtom, XCB_ATOM_CARDINAL, kFrameSides);
    const auto whereCookie = xcb_translate_coordinates(connection, window, root, 0, 0);
    const auto screenCookie = xcb_get_geometry(connection, root);
    const auto client = geometryReply(connection, clientCookie);
    const auto extents = sidesOf(connection, extentsCookie);
    const auto where = adopt(xcb_translate_coordinates_reply(connection, whereCookie, nullptr));
    const auto screen = geometryReply(connection, screenCookie);
    if (!client || !where)
        return std::nullopt;
    FrameReport report{QRect(where->dst_x, where->dst_y, client->width, client->height), sizeOf(screen), extents};
    auto outer = believedFrame(report);
    if (!outer) {
        const auto frameWindow = topLevelGeometry(connection, window);
        report.frameWindow = frameWindow.get();
        outer = believedFrame(report);
    }
    if (!outer)
        return std::nullopt;
    return MeasuredFrame{*outer, report.screen.isEmpty() ? std::nullopt : std::optional(report.screen)};
}

std::optional<QPoint> placeOnRoot(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root)
{
    const auto where = adopt(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!where)
        return std::nullopt;
    return QPoint(where->dst_x, where->dst_y);
}

std::optional<QSize> screenSize(xcb_connection_t *connection, xcb_window_t root)
{
    const QSize size = sizeOf(geometryReply(connection, xcb_get_geometry(connection, root)));
    if (size.isEmpty())
        return std::nullopt;
    return size;
}

std::optional<SizeHints> normalHints(xcb_connection_t *connection, xcb_window_t window)
{
    return exactly<kSizeHintsFields>(values32(
        connection, askProperty(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kSizeHintsFields),
        XCB_ATOM_WM_SIZE_HINTS));
}

} // namespace x11

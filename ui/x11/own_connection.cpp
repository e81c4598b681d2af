#include "own_connection.h"
#include "replies.h"

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h> // the name of Qt's display, no more
#include <unistd.h>

#include <algorithm>
#include <array>

namespace x11 {

std::unique_ptr<OwnConnection> OwnConnection::to(QWidget *qtWindow)
{
    xcb_connection_t *qt = qtConnection();
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = native ? native->display() : nullptr;
    if (qt == nullptr || display == nullptr)
        return nullptr;
    // Atoms are the server's: asked of Qt's connection while Qt makes the
    // window and ours connects, they hold on ours where it reaches the same
    // server, and where it does not, the pid below is not found.
    const auto pidCookie = askAtom(qt, "_NET_WM_PID");
    const auto extentsCookie = askAtom(qt, "_NET_FRAME_EXTENTS");
    const auto supportedCookie = askAtom(qt, "_NET_SUPPORTED");
    const auto requestCookie = askAtom(qt, "_NET_REQUEST_FRAME_EXTENTS");
    const auto window = static_cast<xcb_window_t>(qtWindow->winId());
    // A round trip on Qt's connection, so that the window and what Qt set
    // on it exist for ours; the server answers it while ours connects.
    const auto placedCookie = xcb_get_geometry(qt, window);
    // The display by the name Qt opened (DISPLAY may name another, even one
    // that hangs, where -display was given), and proven the same by our
    // pid on this window (_NET_WM_PID, which Qt sets as it makes the
    // window): two servers can have the same root.
    Connection connection(xcb_connect(XDisplayString(display), nullptr), &xcb_disconnect);
    const xcb_atom_t pidAtom = atomOf(qt, pidCookie);
    const Atoms atoms{atomOf(qt, extentsCookie), atomOf(qt, supportedCookie), atomOf(qt, requestCookie)};
    const auto placed = adopt(xcb_get_geometry_reply(qt, placedCookie, nullptr));
    xcb_connection_t *c = connection.get();
    if (!placed || xcb_connection_has_error(c) != 0)
        return nullptr;
    constexpr uint32_t kMaxSupportedAtoms = 4096;
    const auto pidAsked = askProperty(c, window, pidAtom, XCB_ATOM_CARDINAL, 1);
    const auto supportedAsked = askProperty(c, placed->root, atoms.supported, XCB_ATOM_ATOM, kMaxSupportedAtoms);
    const auto pid = values32(c, pidAsked, XCB_ATOM_CARDINAL);
    const auto supported = values32(c, supportedAsked, XCB_ATOM_ATOM);
    if (pid.size() != 1 || pid[0] != static_cast<uint32_t>(getpid()))
        return nullptr;
    const bool frameRequest = atoms.request != XCB_ATOM_NONE
        && std::find(supported.begin(), supported.end(), atoms.request) != supported.end();
    return std::unique_ptr<OwnConnection>(
        new OwnConnection(std::move(connection), window, placed->root, atoms, frameRequest));
}

OwnConnection::OwnConnection(Connection connection, xcb_window_t window, xcb_window_t root, const Atoms &atoms,
                             bool frameRequest)
    : m_connection(std::move(connection)), m_window(window), m_root(root), m_extentsAtom(atoms.extents),
      m_requestAtom(frameRequest ? atoms.request : xcb_atom_t{XCB_ATOM_NONE})
{
    xcb_connection_t *c = m_connection.get();
    m_probe = xcb_generate_id(c);
    const std::array<uint32_t, 1> probeEvents{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, probeEvents.data());
}

OwnConnection::~OwnConnection()
{
    xcb_destroy_window(m_connection.get(), m_probe);
    xcb_flush(m_connection.get());
}

bool OwnConnection::requestFrameExtents()
{
    if (m_requestAtom == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_window;
    message.type = m_requestAtom;
    xcb_connection_t *c = m_connection.get();
    xcb_send_event(c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    return true;
}

FrameAnswer OwnConnection::toldFrame() const
{
    return x11::toldFrame(m_connection.get(), m_window, m_root, m_extentsAtom);
}

int16_t OwnConnection::askConfirmation()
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

bool OwnConnection::waitForConfirmation(int16_t asked, Clock::time_point deadline)
{
    return waitForEvent(m_connection.get(), deadline, [this, asked](const xcb_generic_event_t &event) {
        if (eventType(event) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        return configure.window == m_probe && configure.x == asked;
    });
}

} // namespace x11

#include "display_check.h"

#include "compositor_frame.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>

#include <wayland-client.h>
#ifdef FRETLA_ASK_X11
#include <xcb/xcb.h>
#endif

#include <cstring>
#include <string_view>

namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
// libwayland's name where WAYLAND_DISPLAY is not set.
constexpr char kDefaultWaylandDisplay[] = "wayland-0";
// The global by which a compositor offers to draw its clients' title bars.
constexpr std::string_view kDecorationManager = "zxdg_decoration_manager_v1";
// X11 first, Wayland where X11 cannot be opened after all.
constexpr char kX11First[] = "xcb;wayland";

// Qt's -platform NAME and -display NAME, with "--" or "-".
struct QtOptions {
    std::optional<QByteArray> platform;
    std::optional<QByteArray> xDisplay;
};

QtOptions qtOptions(int argc, char **argv)
{
    QtOptions options;
    for (int i = 1; i + 1 < argc; ++i) {
        const char *option = std::strncmp(argv[i], "--", 2) == 0 ? argv[i] + 1 : argv[i];
        if (std::strcmp(option, "-platform") == 0)
            options.platform = QByteArray(argv[++i]);
        else if (std::strcmp(option, "-display") == 0)
            options.xDisplay = QByteArray(argv[++i]);
    }
    return options;
}

// What the user's platform list asks of the two display servers.
struct Asked {
    bool wayland = false;
    bool x11 = false;
    bool other = false; // a platform that opens no X11 or Wayland display
};

Asked platformsNamed(const QByteArray &list)
{
    Asked asked;
    for (const QByteArray &entry : list.split(';')) {
        const QByteArray name = entry.split(':').constFirst(); // "xcb:option=value" names xcb
        if (name.startsWith("wayland"))
            asked.wayland = true;
        else if (name == "xcb")
            asked.x11 = true;
        else if (!name.isEmpty())
            asked.other = true;
    }
    return asked;
}

// What the Wayland display, if any, answers.
struct WaylandDisplay {
    bool reached = false;
    bool decorates = false;
};

void noteGlobal(void *data, wl_registry * /*registry*/, uint32_t /*name*/, const char *interface, uint32_t /*version*/)
{
    if (interface != nullptr && kDecorationManager == interface)
        static_cast<WaylandDisplay *>(data)->decorates = true;
}

void ignoreRemoval(void * /*data*/, wl_registry * /*registry*/, uint32_t /*name*/) { }

constexpr wl_registry_listener kRegistryListener = {noteGlobal, ignoreRemoval};

// WAYLAND_DISPLAY, or libwayland's default, as Qt opens it.
WaylandDisplay probeWayland()
{
    WaylandDisplay answer;
    // libwayland finds a display by name only in XDG_RUNTIME_DIR, and says
    // so on stderr where that is not set (as under su or over plain ssh).
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && !qgetenv("WAYLAND_DISPLAY").startsWith('/'))
        return answer;
    wl_display *connection = wl_display_connect(nullptr);
    if (connection == nullptr)
        return answer;
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kRegistryListener, &answer);
    answer.reached = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return answer;
}

#ifdef FRETLA_ASK_X11
bool reachesX11(const QByteArray &name)
{
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}
#else
bool reachesX11(const QByteArray & /*name*/)
{
    return true; // not asked: Qt tries it, and says why if it fails
}
#endif

// Whether QT_QPA_PLATFORM was set for Qt, and what it was before.
struct PlatformChoice {
    bool made = false;
    std::optional<QByteArray> before;
};

PlatformChoice &choice()
{
    static PlatformChoice instance;
    return instance;
}

} // namespace

namespace display {

std::optional<QString> choosePlatform(int argc, char **argv)
{
    const QtOptions options = qtOptions(argc, argv);
    const QByteArray requested = options.platform.value_or(qgetenv(kPlatformVariable)); // Qt takes "" as none
    const bool chosen = !requested.isEmpty();
    const Asked asked = chosen ? platformsNamed(requested) : Asked{true, true, false};
    // A socket handed down can be opened once only, and that is Qt's to do.
    if (asked.other || qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return std::nullopt;

    const QByteArray xDisplay = options.xDisplay.value_or(qgetenv("DISPLAY"));
    const bool waylandNamed = asked.wayland
        && (chosen || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland");
    const bool x11Named = asked.x11 && (chosen || !xDisplay.isEmpty());
    const WaylandDisplay wayland = asked.wayland ? probeWayland() : WaylandDisplay{};
    const bool x11 = x11Named && reachesX11(xDisplay);

    if (!chosen && wayland.reached && !wayland.decorates && x11) {
        PlatformChoice &made = choice();
        made.made = true;
        if (qEnvironmentVariableIsSet(kPlatformVariable))
            made.before = qgetenv(kPlatformVariable);
        qputenv(kPlatformVariable, kX11First);
    }
    if (wayland.reached && wayland.decorates)
        leaveFrameToCompositor();
    if (wayland.reached || x11)
        return std::nullopt;

    QStringList displays;
    if (waylandNamed) {
        const QString name = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? qEnvironmentVariable("WAYLAND_DISPLAY")
                                                                          : QString::fromLatin1(kDefaultWaylandDisplay);
        displays.append(QStringLiteral("Wayland display \"%1\"").arg(name));
    }
    if (x11Named)
        displays.append(QStringLiteral("X display \"%1\"").arg(QString::fromLocal8Bit(xDisplay)));
    const QString what = displays.isEmpty() ? QStringLiteral("no display is set (neither WAYLAND_DISPLAY nor DISPLAY)")
                                            : QStringLiteral("cannot open ") + displays.join(QStringLiteral(" or "));
    return QStringLiteral("fretla: %1; Fretla needs a graphical desktop (X11 or Wayland)").arg(what);
}

void forgetChoice()
{
    PlatformChoice &made = choice();
    if (!made.made)
        return;
    if (made.before)
        qputenv(kPlatformVariable, *made.before);
    else
        qunsetenv(kPlatformVariable);
    made = {};
}

} // namespace display

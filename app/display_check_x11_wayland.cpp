#include "compositor_frame.h"
#include "display_check.h"
#include "display_probe.h"

#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

// Long enough for a compositor or X server on a loaded machine, short
// enough that a user who meets one that hangs is told so at once.
constexpr std::chrono::milliseconds kProbeTime{1500};

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
// libwayland's name where WAYLAND_DISPLAY is not set.
constexpr char kDefaultWaylandDisplay[] = "wayland-0";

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

enum class Server { Wayland, X11, Other };

// "xcb:option=value" is xcb; "wayland-egl" is Wayland.
Server serverOf(const QByteArray &platform)
{
    const QByteArray name = platform.split(':').constFirst();
    if (name.startsWith("wayland"))
        return Server::Wayland;
    return name == "xcb" ? Server::X11 : Server::Other;
}

// A name from the environment, as it can stand in one line.
QString printable(const QByteArray &name)
{
    constexpr char kDelete = 0x7f;
    QByteArray escaped;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < ' ' || c == kDelete)
            escaped += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            escaped += c;
    }
    return QString::fromLocal8Bit(escaped);
}

QString whatIsWrong(const QString &display, display::Answer answer)
{
    return QStringLiteral("the %1 %2")
        .arg(display,
             answer == display::Answer::Silent ? QStringLiteral("does not answer")
                                               : QStringLiteral("cannot be opened"));
}

} // namespace

namespace display {

Choice choosePlatform(int argc, char **argv)
{
    const QtOptions options = qtOptions(argc, argv);
    const QByteArray requested = options.platform.value_or(qgetenv(kPlatformVariable)); // Qt takes "" as none
    const bool chosen = !requested.isEmpty();
    // A socket handed down can be opened once only, and that is Qt's to do.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return {};
    QByteArrayList platforms = chosen ? requested.split(';') : QByteArrayList{"wayland", "xcb"};
    platforms.removeAll(QByteArray());
    const auto asks = [&platforms](Server server) {
        return std::any_of(platforms.cbegin(), platforms.cend(),
                           [server](const QByteArray &platform) { return serverOf(platform) == server; });
    };
    if (asks(Server::Other))
        return {};

    const QByteArray xDisplay = options.xDisplay.value_or(qgetenv("DISPLAY"));
    const bool waylandNamed = asks(Server::Wayland)
        && (chosen || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland");
    const bool x11Named = asks(Server::X11) && (chosen || !xDisplay.isEmpty());
    const QByteArray waylandDisplay
        = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? qgetenv("WAYLAND_DISPLAY") : kDefaultWaylandDisplay;
    // libwayland finds a display by name only in XDG_RUNTIME_DIR, and says
    // so on stderr where that is not set (as under su or over plain ssh).
    const bool waylandReachable = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") || waylandDisplay.startsWith('/');

    Asked asked;
    if (asks(Server::Wayland) && waylandReachable)
        asked.wayland = waylandDisplay;
    if (x11Named)
        asked.x11 = xDisplay;
    // A Wayland display that nothing names is tried only as a way out:
    // a working X display does not wait for it.
    Replies replies = ask(asked, kProbeTime, [waylandNamed](const Replies &sofar) {
        const bool waylandPending = sofar.wayland.answer == Answer::Pending;
        const bool x11Pending = sofar.x11.answer == Answer::Pending;
        return !x11Pending && (!waylandPending || (!waylandNamed && sofar.x11.answer == Answer::Answers));
    });
    if (!asked.wayland)
        replies.wayland.answer = Answer::Fails;
    if (!asked.x11)
        replies.x11.answer = Answer::Fails;

    // Of the platforms Qt would try, those whose display answered, in Qt's
    // order: Wayland first where the session names it. Unasked, Fretla
    // prefers X11 where the compositor would not frame it.
    const Reply &wayland = replies.wayland;
    const bool x11 = replies.x11.answer == Answer::Answers;
    if (!chosen && (!waylandNamed || (!wayland.decorates && x11)))
        platforms = {"xcb", "wayland"};
    if (wayland.answer == Answer::Answers && wayland.decorates)
        leaveFrameToCompositor();
    QByteArrayList answering;
    for (const QByteArray &platform : std::as_const(platforms)) {
        if (serverOf(platform) == Server::Wayland ? wayland.answer == Answer::Answers : x11)
            answering.append(platform);
    }
    if (!answering.isEmpty())
        return {std::nullopt, answering.join(';'), replies.libraryOutput};

    QStringList displays;
    if (waylandNamed || wayland.answer == Answer::Silent)
        displays.append(
            whatIsWrong(QStringLiteral("Wayland display \"%1\"").arg(printable(waylandDisplay)), wayland.answer));
    if (x11Named)
        displays.append(whatIsWrong(QStringLiteral("X display \"%1\"").arg(printable(xDisplay)), replies.x11.answer));
    const QString what = displays.isEmpty() ? QStringLiteral("no display is set (neither WAYLAND_DISPLAY nor DISPLAY)")
                                            : displays.join(QStringLiteral(", and "));
    return {QStringLiteral("fretla: %1; Fretla needs a graphical desktop (X11 or Wayland)").arg(what), std::nullopt,
            replies.libraryOutput};
}

} // namespace display

#include "questions.h"
#include "start_check.h"
#include "wayland/compositor_frame.h"

#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

// Long enough for a compositor, X server or bus on a loaded machine, short
// enough that a user who meets one that hangs is told so at once.
constexpr std::chrono::milliseconds kProbeTime{1500};

// Qt opens this many descriptors besides the standard three before its
// first window (the display's connection and the wakeups of its event
// loops), as measured on X11: with fewer free, Qt 6.4 aborts or stops in
// GLib, and Qt 6.8, which opens one more, aborts. The probe needs
// no more than that.
constexpr int kQt68DescriptorsToStart = 5;
constexpr int kQt64DescriptorsToStart = 4;
constexpr int kDescriptorsToStart
    = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0) ? kQt68DescriptorsToStart : kQt64DescriptorsToStart;

// Below this open-file limit fontconfig, loading while the probe's sockets
// are open, could run out of files and settle for no fonts: Qt loads it
// later then, as it would anyway.
constexpr rlim_t kDescriptorsForFonts = 64;

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
// libwayland's name where WAYLAND_DISPLAY is not set.
constexpr char kDefaultWaylandDisplay[] = "wayland-0";

constexpr char kSessionBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address of no transport libdbus knows: Qt's session bus fails at once
// and says nothing.
constexpr char kNoSessionBus[] = "disabled:";
constexpr char kUnixPath[] = "unix:path=";
// Qt 6.8 reads a list of input methods, 6.4 one.
constexpr std::array kInputMethodVariables = {"QT_IM_MODULES", "QT_IM_MODULE"};
constexpr char kInputMethodOnBus[] = "ibus";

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

// What a display's question said, as the line words it.
enum class Display { Answers, Decorates, Fails, Silent, OutOfResources };

Display displayOf(const probe::Reply &reply)
{
    if (!reply.answered)
        return Display::Silent;
    switch (*reply.word) {
    case question::kAnswers: return Display::Answers;
    case question::kDecorates: return Display::Decorates;
    case question::kNoAnswer: return Display::Silent;
    case question::kOutOfResources: return Display::OutOfResources;
    default: return Display::Fails;
    }
}

bool opens(Display display)
{
    return display == Display::Answers || display == Display::Decorates;
}

QString whatIsWrong(const QString &display, Display answer)
{
    return QStringLiteral("the %1 %2")
        .arg(display,
             answer == Display::Silent ? QStringLiteral("does not answer") : QStringLiteral("cannot be opened"));
}

QString cannotStart(const QString &why)
{
    return QStringLiteral("fretla: cannot start: %1").arg(why);
}

// Whether this many more descriptors can be opened; the system's words
// where they cannot for want of them.
std::optional<QString> wantOfDescriptors(int wanted)
{
    std::array<int, kDescriptorsToStart> opened{};
    int count = 0;
    int error = 0;
    for (; count < wanted; ++count) {
        opened.at(count) = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened.at(count) < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < count; ++i)
        close(opened.at(i));
    if (error != EMFILE && error != ENFILE)
        return std::nullopt;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return QStringLiteral("%1 (Qt needs %2 more than are open, and the limit, ulimit -n, is %3)")
        .arg(QString::fromLocal8Bit(std::strerror(error)))
        .arg(kDescriptorsToStart)
        .arg(limit.rlim_cur == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(limit.rlim_cur));
}

// The session bus as libdbus finds it: the address named, or Debian's
// default, the user's bus in the runtime directory. Without either, libdbus
// may start a bus of its own on X11: that is left to it.
std::optional<QByteArray> sessionBusAddress()
{
    if (qEnvironmentVariableIsSet(kSessionBusVariable))
        return qgetenv(kSessionBusVariable);
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return std::nullopt;
    return kUnixPath + qgetenv("XDG_RUNTIME_DIR") + "/bus";
}

// A socket file that is not there: its client fails at once and says
// nothing, so it need not be asked.
bool nothingAt(const QByteArray &path)
{
    struct stat status = {};
    return lstat(path.constData(), &status) != 0 && errno == ENOENT;
}

bool busNotThere(const QByteArray &address)
{
    return address.isEmpty()
        || (address.startsWith(kUnixPath) && !address.contains(';') && !address.contains(',')
            && nothingAt(address.mid(qsizetype{sizeof kUnixPath} - 1)));
}

// Where libwayland looks for a display's socket.
bool waylandNotThere(const QByteArray &name)
{
    return nothingAt(name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name);
}

bool inputMethodOnBusRequested()
{
    for (const char *variable : kInputMethodVariables) {
        if (qEnvironmentVariableIsSet(variable))
            return qgetenv(variable).split(';').contains(kInputMethodOnBus);
    }
    return false;
}

// What is asked, in the probe's order; the index of each, where asked.
struct Asking {
    std::vector<probe::Asked> asked;
    std::optional<std::size_t> wayland;
    std::optional<std::size_t> x11;
    std::optional<std::size_t> sessionBus;
    std::optional<std::size_t> inputMethod;

    std::optional<std::size_t> add(probe::Asker question, const QByteArray &subject)
    {
        asked.push_back({question, subject});
        return asked.size() - 1;
    }
};

// Fontconfig's configuration and caches, which Qt's font database loads at
// its first use anyway: loaded while the servers answer, the wait costs
// nothing.
void loadFonts()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kDescriptorsForFonts)
        FcInit();
}

const probe::Reply *replyOf(const std::vector<probe::Reply> &replies, std::optional<std::size_t> index)
{
    return index ? &replies.at(*index) : nullptr;
}

} // namespace

namespace question {

bool outOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

} // namespace question

namespace {

start::Check checked(int argc, char **argv)
{
    using start::Check;
    using start::Setting;
    if (const std::optional<QString> want = wantOfDescriptors(kDescriptorsToStart))
        return {cannotStart(*want), std::nullopt, {}, {}, {}, {}};

    const QtOptions options = qtOptions(argc, argv);
    const QByteArray requested = options.platform.value_or(qgetenv(kPlatformVariable)); // Qt takes "" as none
    const bool chosen = !requested.isEmpty();
    QByteArrayList platforms = chosen ? requested.split(';') : QByteArrayList{"wayland", "xcb"};
    platforms.removeAll(QByteArray());
    const auto asks = [&platforms](Server server) {
        return std::any_of(platforms.cbegin(), platforms.cend(),
                           [server](const QByteArray &platform) { return serverOf(platform) == server; });
    };
    // A socket handed down can be opened once only, and that is Qt's to do.
    const bool displaysAsked = !qEnvironmentVariableIsSet("WAYLAND_SOCKET") && !asks(Server::Other);

    const QByteArray xDisplay = options.xDisplay.value_or(qgetenv("DISPLAY"));
    const bool waylandNamed = asks(Server::Wayland)
        && (chosen || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland");
    const bool x11Named = asks(Server::X11) && (chosen || !xDisplay.isEmpty());
    const QByteArray waylandDisplay
        = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? qgetenv("WAYLAND_DISPLAY") : kDefaultWaylandDisplay;
    // libwayland finds a display by name only in XDG_RUNTIME_DIR, and says
    // so on stderr where that is not set (as under su or over plain ssh).
    const bool waylandReachable = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") || waylandDisplay.startsWith('/');

    // The displays first: their connections are the ones Fretla cannot do
    // without, where the probe runs short of files.
    Asking asking;
    const probe::Asker x11Question = x11::displayQuestion();
    if (displaysAsked && x11Named && x11Question != nullptr)
        asking.x11 = asking.add(x11Question, xDisplay);
    const bool askWayland = displaysAsked && asks(Server::Wayland) && waylandReachable;
    if (askWayland && !waylandNotThere(waylandDisplay))
        asking.wayland = asking.add(wayland::askDisplay, waylandDisplay);
    const std::optional<QByteArray> sessionBus = sessionBusAddress();
    if (sessionBus && !busNotThere(*sessionBus))
        asking.sessionBus = asking.add(dbus::askSessionBus, *sessionBus);
    if (inputMethodOnBusRequested())
        asking.inputMethod = asking.add(dbus::askInputMethod, kInputMethodOnBus);

    // A Wayland display that nothing names is tried only as a way out:
    // a working X display does not wait for it. Where the displays asked
    // have all failed, Fretla ends, and the buses do not matter.
    const bool x11Unasked = displaysAsked && x11Named && x11Question == nullptr;
    const auto settled = [&asking, waylandNamed, displaysAsked, x11Unasked](const std::vector<probe::Reply> &sofar) {
        const auto answered
            = [&sofar](std::optional<std::size_t> index) { return !index || sofar.at(*index).answered; };
        const auto opens = [&sofar](std::optional<std::size_t> index) {
            return index && sofar.at(*index).answered
                && (sofar.at(*index).word == question::kAnswers || sofar.at(*index).word == question::kDecorates);
        };
        const bool displaysSettled
            = answered(asking.x11) && (answered(asking.wayland) || (!waylandNamed && opens(asking.x11)));
        const bool noDisplay = displaysAsked && !x11Unasked && !opens(asking.x11) && !opens(asking.wayland);
        return displaysSettled && ((answered(asking.sessionBus) && answered(asking.inputMethod)) || noDisplay);
    };
    const probe::Outcome outcome = probe::ask(asking.asked, kProbeTime, settled, loadFonts);
    Check result;
    result.libraryOutput = outcome.libraryOutput;
    result.held = outcome.held;
    if (const probe::Reply *bus = replyOf(outcome.replies, asking.sessionBus); bus && !bus->answered) {
        result.environment.push_back({kSessionBusVariable, QByteArray(kNoSessionBus)});
        result.leftOut.append(bus->word == question::kSessionBusAnswers
                                  ? QStringLiteral("fretla: the accessibility bus (org.a11y.Bus) does not answer; "
                                                   "Fretla starts without the accessibility bridge and the session bus")
                                  : QStringLiteral("fretla: the session bus \"%1\" does not answer; Fretla starts "
                                                   "without it and without the accessibility bridge")
                                        .arg(printable(*sessionBus)));
    }
    if (const probe::Reply *method = replyOf(outcome.replies, asking.inputMethod); method && !method->answered) {
        for (const char *variable : kInputMethodVariables)
            result.environment.push_back({variable, std::nullopt});
        result.leftOut.append(QStringLiteral("fretla: the input method \"%1\" does not answer; Fretla starts "
                                             "without an input method")
                                  .arg(QLatin1StringView(kInputMethodOnBus)));
    }
    if (!displaysAsked)
        return result;

    const probe::Reply *waylandReply = replyOf(outcome.replies, asking.wayland);
    const probe::Reply *x11Reply = replyOf(outcome.replies, asking.x11);
    const Display wayland = waylandReply != nullptr ? displayOf(*waylandReply) : Display::Fails;
    // Not asked in a build without X11: Qt tries it, and says why if it fails.
    const Display x11 = x11Reply != nullptr  ? displayOf(*x11Reply)
        : x11Named && x11Question == nullptr ? Display::Answers
                                             : Display::Fails;
    // Of the platforms Qt would try, those whose display answered, in Qt's
    // order: Wayland first where the session names it. Unasked, Fretla
    // prefers X11 where the compositor would not frame it.
    if (!chosen && (!waylandNamed || (wayland != Display::Decorates && opens(x11))))
        platforms = {"xcb", "wayland"};
    if (wayland == Display::Decorates) {
        if (const std::optional<Setting> frame = wayland::frameLeftToCompositor())
            result.environment.push_back(*frame);
    }
    QByteArrayList answering;
    for (const QByteArray &platform : std::as_const(platforms)) {
        if (opens(serverOf(platform) == Server::Wayland ? wayland : x11))
            answering.append(platform);
    }
    if (!answering.isEmpty()) {
        result.platform = answering.join(';');
        return result;
    }
    // Where the check itself ran short, that is the failure, not the display.
    const auto exhausted = [](Display display) { return display == Display::OutOfResources; };
    if (exhausted(wayland) || exhausted(x11)) {
        result.failure = cannotStart(QStringLiteral("out of open files, threads or memory while asking the %1 display")
                                         .arg(exhausted(x11) ? QStringLiteral("X") : QStringLiteral("Wayland")));
        return result;
    }

    QStringList displays;
    if (waylandNamed || wayland == Display::Silent)
        displays.append(whatIsWrong(QStringLiteral("Wayland display \"%1\"").arg(printable(waylandDisplay)), wayland));
    if (x11Named)
        displays.append(whatIsWrong(QStringLiteral("X display \"%1\"").arg(printable(xDisplay)), x11));
    const QString what = displays.isEmpty() ? QStringLiteral("no display is set (neither WAYLAND_DISPLAY nor DISPLAY)")
                                            : displays.join(QStringLiteral(", and "));
    result.failure = QStringLiteral("fretla: %1; Fretla needs a graphical desktop (X11 or Wayland)").arg(what);
    return result;
}

} // namespace

namespace start {

Check check(int argc, char **argv)
{
    Check result = checked(argc, argv);
    // Where Fretla ends before Qt, fontconfig is freed as Qt's font
    // database would free it.
    if (result.failure) {
        FcFini();
        release(result);
    }
    return result;
}

void release(Check &check)
{
    for (const int fd : check.held)
        close(fd);
    check.held.clear();
}

} // namespace start

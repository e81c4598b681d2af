#include "display_check.h"

#include <QByteArrayList>
#include <QGuiApplication>
#include <QStringList>
#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Opens without any display, and Fretla is never meant to run on it, so
// reaching it means that every real display failed.
constexpr char kLastResort[] = "minimal";
constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
// libwayland's name where WAYLAND_DISPLAY is not set.
constexpr char kDefaultWaylandDisplay[] = "wayland-0";

struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// What Qt says while it tries the platforms, kept where the message
// handler, a plain function, finds it.
struct Held {
    std::mutex mutex;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> messages;
    bool holding = false;
};

Held &held()
{
    static Held instance;
    return instance;
}

const char *dataOrNull(const QByteArray &bytes)
{
    return bytes.isNull() ? nullptr : bytes.constData();
}

// Passes the held messages on as if they had never been held. Called with
// the mutex locked.
void replay(Held &state)
{
    for (const HeldMessage &message : state.messages) {
        const QMessageLogContext context(dataOrNull(message.file), message.line, dataOrNull(message.function),
                                         dataOrNull(message.category));
        state.previous(message.type, context, message.text);
    }
    state.messages.clear();
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Held &state = held();
    const std::lock_guard lock(state.mutex);
    if (type == QtFatalMsg) { // Qt aborts once this returns: let everything out first
        replay(state);
        state.previous(type, context, text);
        return;
    }
    state.messages.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                              QByteArray(context.category), text});
}

// Stops holding; keeps the messages for replay() or drops them.
void release(bool keep)
{
    Held &state = held();
    const std::lock_guard lock(state.mutex);
    if (!state.holding)
        return;
    qInstallMessageHandler(state.previous);
    state.holding = false;
    if (keep)
        replay(state);
    state.messages.clear();
}

QByteArray platformName(const QByteArray &entry)
{
    return entry.split(':').constFirst(); // "xcb:option=value" names xcb
}

// Qt's own options that choose the display, as Qt reads them ("--" or "-").
struct QtOptions {
    bool platform = false;              // -platform NAME: Qt's to handle as asked
    std::optional<QByteArray> xDisplay; // -display NAME: the X display, over DISPLAY
};

QtOptions qtOptions(int argc, char **argv)
{
    QtOptions options;
    for (int i = 1; i < argc; ++i) {
        const char *option = std::strncmp(argv[i], "--", 2) == 0 ? argv[i] + 1 : argv[i];
        if (std::strcmp(option, "-platform") == 0)
            options.platform = true;
        else if (std::strcmp(option, "-display") == 0 && i + 1 < argc)
            options.xDisplay = QByteArray(argv[++i]);
    }
    return options;
}

// The platforms Qt tries where QT_QPA_PLATFORM does not name them: Wayland
// where a Wayland display or session is named, then X11 where an X display
// is (QGuiApplication does the same from Qt 6.2 to 6.8).
QByteArrayList platformsOfTheSession(const QtOptions &options)
{
    QByteArrayList platforms;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        platforms.append("wayland");
    if (qEnvironmentVariableIsSet("DISPLAY") || options.xDisplay)
        platforms.append("xcb");
    return platforms;
}

QString describe(const QByteArray &platform, const QByteArray &xDisplay)
{
    const QByteArray name = platformName(platform);
    if (name.startsWith("wayland")) {
        const QString display = qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
            ? qEnvironmentVariable("WAYLAND_DISPLAY")
            : QString::fromLatin1(kDefaultWaylandDisplay);
        return QStringLiteral("Wayland display \"%1\"").arg(display);
    }
    if (name == "xcb")
        return QStringLiteral("X display \"%1\"").arg(QString::fromLocal8Bit(xDisplay));
    return QStringLiteral("Qt platform \"%1\"").arg(QString::fromLocal8Bit(name));
}

// What the check asked Qt for.
struct Asked {
    // QT_QPA_PLATFORM as it was, to be put back once the application exists.
    std::optional<QByteArray> requested;
    QByteArrayList tried;
    QByteArray xDisplay;
    bool checking = false;
};

Asked &asked()
{
    static Asked instance;
    return instance;
}

} // namespace

namespace display {

void beginCheck(int argc, char **argv)
{
    const QtOptions options = qtOptions(argc, argv);
    if (options.platform)
        return;
    Asked &check = asked();
    check.xDisplay = options.xDisplay.value_or(qgetenv("DISPLAY"));
    if (qEnvironmentVariableIsSet(kPlatformVariable))
        check.requested = qgetenv(kPlatformVariable);
    // Qt takes an empty QT_QPA_PLATFORM as none.
    check.tried
        = check.requested && !check.requested->isEmpty() ? check.requested->split(';') : platformsOfTheSession(options);
    check.tried.removeAll(QByteArray());
    for (const QByteArray &platform : std::as_const(check.tried)) {
        if (platformName(platform) == kLastResort)
            return; // asked for: nothing to check
    }
    check.checking = true;
    qputenv(kPlatformVariable, (check.tried + QByteArrayList{kLastResort}).join(';'));

    Held &state = held();
    const std::lock_guard lock(state.mutex);
    state.previous = qInstallMessageHandler(holdMessage);
    state.holding = true;
}

std::optional<QString> failure()
{
    Asked &check = asked();
    if (!check.checking)
        return std::nullopt;
    check.checking = false;
    if (check.requested)
        qputenv(kPlatformVariable, *check.requested);
    else
        qunsetenv(kPlatformVariable);

    const bool opened = QGuiApplication::platformName() != QLatin1String(kLastResort);
    release(opened);
    if (opened)
        return std::nullopt;

    QStringList displays;
    for (const QByteArray &platform : std::as_const(check.tried))
        displays.append(describe(platform, check.xDisplay));
    const QString what = displays.isEmpty() ? QStringLiteral("no display is set (neither WAYLAND_DISPLAY nor DISPLAY)")
                                            : QStringLiteral("cannot open ") + displays.join(QStringLiteral(" or "));
    return QStringLiteral("fretla: %1; Fretla needs a graphical desktop (X11 or Wayland)").arg(what);
}

} // namespace display

#include "display_probe.h"

#include <QtGlobal>

#include <wayland-client.h>
#ifdef FRETLA_ASK_X11
#include <xcb/xcb.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace display {
namespace {

// What a child writes back: one byte.
constexpr char kAnswers = 'a';
constexpr char kDecorates = 'd';
constexpr char kFails = 'f';
// Connected, but what came back is no display to open.
constexpr char kNoAnswer = 's';

// The global by which a compositor offers to draw its clients' title bars.
constexpr std::string_view kDecorationManager = "zxdg_decoration_manager_v1";

void noteGlobal(void *data, wl_registry * /*registry*/, uint32_t /*name*/, const char *interface, uint32_t /*version*/)
{
    if (interface != nullptr && kDecorationManager == interface)
        *static_cast<bool *>(data) = true;
}

void ignoreRemoval(void * /*data*/, wl_registry * /*registry*/, uint32_t /*name*/) { }

constexpr wl_registry_listener kRegistryListener = {noteGlobal, ignoreRemoval};

char askWayland(const char *name)
{
    wl_display *connection = wl_display_connect(name);
    if (connection == nullptr)
        return kFails;
    bool decorates = false;
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kRegistryListener, &decorates);
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return !answered ? kFails : decorates ? kDecorates : kAnswers;
}

#ifdef FRETLA_ASK_X11
// The setup reply is the server's word and is read as outside input: the
// screens it counts are walked within the bytes it sent, and the screen
// that the display name picks must be among them. Qt reads them unchecked.
bool holdsScreen(const xcb_setup_t &setup, int screen)
{
    constexpr std::size_t kUnit = 4; // the reply's length counts 4-byte units after its 8-byte header
    constexpr std::size_t kHeader = 8;
    const std::size_t size = kHeader + std::size_t{setup.length} * kUnit;
    if (size < sizeof(xcb_setup_t) || screen < 0 || screen >= setup.roots_len)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&setup);
    const std::size_t vendor = (std::size_t{setup.vendor_len} + kUnit - 1) / kUnit * kUnit;
    std::size_t at = sizeof(xcb_setup_t) + vendor + std::size_t{setup.pixmap_formats_len} * sizeof(xcb_format_t);
    for (int root = 0; root < setup.roots_len; ++root) {
        if (at + sizeof(xcb_screen_t) > size)
            return false;
        xcb_screen_t described{};
        std::memcpy(&described, bytes + at, sizeof described);
        at += sizeof described;
        for (int depth = 0; depth < described.allowed_depths_len; ++depth) {
            if (at + sizeof(xcb_depth_t) > size)
                return false;
            xcb_depth_t visuals{};
            std::memcpy(&visuals, bytes + at, sizeof visuals);
            at += sizeof visuals + std::size_t{visuals.visuals_len} * sizeof(xcb_visualtype_t);
        }
    }
    return at <= size;
}

char askX11(const char *name)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(name, &screen);
    const int error = xcb_connection_has_error(connection);
    // libxcb's own word for a setup reply without the screen asked for.
    char said = error == XCB_CONN_CLOSED_INVALID_SCREEN ? kNoAnswer : kFails;
    if (error == 0) {
        said = kNoAnswer;
        if (holdsScreen(*xcb_get_setup(connection), screen)) { // and it answers a request, not only the connection
            xcb_get_input_focus_reply_t *focus
                = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            said = focus != nullptr ? kAnswers : kNoAnswer;
            std::free(focus);
        }
    }
    xcb_disconnect(connection);
    return said;
}
#endif

// Where libwayland looks for a display's socket, with nothing there: it
// would fail at once and say nothing, so no child need ask it. Most X11
// sessions have a runtime directory without a compositor in it.
bool nothingAt(const QByteArray &name)
{
    const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    struct stat status = {};
    return lstat(path.constData(), &status) != 0 && errno == ENOENT;
}

using Clock = std::chrono::steady_clock;

// One display asked in a child process: its pid, the pipe its one byte
// comes on and the pipe its error output goes to.
struct Child {
    pid_t pid = -1;
    int answer = -1;
    int output = -1;
    Reply *reply = nullptr;
};

Child start(char (*question)(const char *), const QByteArray &name, Reply *reply)
{
    std::array<int, 2> answer{};
    std::array<int, 2> output{};
    if (pipe2(answer.data(), O_CLOEXEC) != 0)
        return {};
    if (pipe2(output.data(), O_CLOEXEC) != 0) {
        close(answer[0]);
        close(answer[1]);
        return {};
    }
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], STDERR_FILENO);
        const char said = question(name.constData());
        const ssize_t written = write(answer[1], &said, 1);
        _exit(written == 1 ? 0 : 1);
    }
    close(answer[1]);
    close(output[1]);
    if (pid < 0) {
        close(answer[0]);
        close(output[0]);
        return {};
    }
    reply->answer = Answer::Pending;
    return {pid, answer[0], output[0], reply};
}

void take(Child &child)
{
    char said = kFails;
    const ssize_t got = read(child.answer, &said, 1);
    child.reply->answer = got != 1 || said == kFails ? Answer::Fails
        : said == kNoAnswer                          ? Answer::Silent
                                                     : Answer::Answers;
    child.reply->decorates = got == 1 && said == kDecorates;
    close(child.answer);
    child.answer = -1;
}

// Ends the child (it may be waiting on its server still) and keeps what it
// printed.
void finish(Child &child, QByteArray &output)
{
    if (child.answer >= 0) {
        child.reply->answer = Answer::Silent;
        close(child.answer);
    }
    kill(child.pid, SIGKILL);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) { }
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(child.output, buffer.data(), buffer.size())) > 0)
        output.append(buffer.data(), got);
    close(child.output);
}

} // namespace

Replies ask(const Asked &asked, std::chrono::milliseconds deadline, const std::function<bool(const Replies &)> &settled)
{
    Replies replies;
    std::array<Child, 2> children{};
    std::size_t count = 0;
    if (asked.wayland && nothingAt(*asked.wayland))
        replies.wayland.answer = Answer::Fails;
    else if (asked.wayland)
        children[count++] = start(askWayland, *asked.wayland, &replies.wayland);
#ifdef FRETLA_ASK_X11
    if (asked.x11)
        children[count++] = start(askX11, *asked.x11, &replies.x11);
#else
    if (asked.x11)
        replies.x11.answer = Answer::Answers; // not asked: Qt tries it, and says why if it fails
#endif
    for (std::size_t i = 0; i < count; ++i) {
        if (children[i].pid < 0)
            children[i].reply->answer = Answer::Fails; // no child to ask in: as if no answer
    }
    const Clock::time_point until = Clock::now() + deadline;
    while (!settled(replies)) {
        std::array<pollfd, 2> waiting{};
        std::array<Child *, 2> whose{};
        nfds_t pending = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (children[i].answer >= 0) {
                waiting[pending] = {children[i].answer, POLLIN, 0};
                whose[pending++] = &children[i];
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (pending == 0 || left <= 0)
            break;
        if (poll(waiting.data(), pending, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < pending; ++i) {
            if (waiting[i].revents != 0)
                take(*whose[i]);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (children[i].pid >= 0)
            finish(children[i], replies.libraryOutput);
    }
    return replies;
}

} // namespace display

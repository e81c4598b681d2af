/*
 * Tests whether a Wayland compositor answers on a named socket, and whether it offers to decorate
 * windows, without ever blocking the caller. The constructor opens the socket and queues two
 * requests, for the registry and for a sync. From then on waiting() tells the caller what to poll
 * for and goOn() takes the result of the poll. libwayland runs the static listeners from inside
 * goOn(), where they only set flags, and goOn() turns those flags into the final word once the
 * sync has come back.
 */
#include "questions.h"

#include <QtGlobal>

#include <wayland-client.h>

#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace wayland {
namespace {

// The global by which a compositor offers to draw its clients' title bars.
constexpr std::string_view kDecorationManager = "zxdg_decoration_manager_v1";

// libwayland's messages, kept while it is asked; its log has no way back
// to the default, which writes them out as this does afterwards.
void keepMessage(const char *format, va_list arguments)
{
    constexpr std::size_t kLongest = 1024;
    std::array<char, kLongest> text{};
    const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
    // vsnprintf returns the length the whole message needed, not what it wrote: a message of 1500
    // bytes is cut to the 1023 that fit before the terminating zero.
    if (length > 0)
        probe::keepLibraryOutput(QByteArray(text.data(), std::min<int>(length, static_cast<int>(text.size()) - 1)));
}

// Connects as libwayland would, without waiting on a compositor too far
// behind to take one more; then asks its globals and a sync, as a
// roundtrip does, and hears the answer as it comes.
class DisplayQuestion : public probe::Question {
public:
    explicit DisplayQuestion(const QByteArray &name)
    {
        wl_log_set_handler_client(keepMessage);
        // A name such as "wayland-0" with the runtime directory /run/user/1000 gives
        // /run/user/1000/wayland-0; an absolute name is used as it stands.
        const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path that exactly fills sun_path is refused too, which keeps at least one zero from
        // the initialiser behind the copied bytes to end the string.
        if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
            say(question::kFails, true);
            return;
        }
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        // Non-blocking makes connect() return EAGAIN when the compositor's backlog is full, where
        // it would otherwise wait.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            say(question::outOfResources(errno) ? question::kOutOfResources : question::kFails, true);
            return;
        }
        int connected = -1;
        while ((connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address)) != 0
               && errno == EINTR) { }
        if (connected != 0) {
            // Kept before close(), which may overwrite errno.
            const int error = errno;
            close(fd);
            if (error != EAGAIN) // else not taken: no answer
                say(question::outOfResources(error) ? question::kOutOfResources : question::kFails, true);
            return;
        }
        m_display = wl_display_connect_to_fd(fd); // the display's from now on, closed with it
        if (m_display == nullptr) {
            say(question::kOutOfResources, true);
            return;
        }
        // The order matters: requests are handled in turn, so the globals are announced before the
        // sync's callback fires, and by then m_decorates is final.
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &kRegistryListener, this);
        m_sync = wl_display_sync(m_display);
        wl_callback_add_listener(m_sync, &kSyncListener, this);
        flush();
    }

    ~DisplayQuestion() override
    {
        // The proxies go before the display they belong to. Each may be null, since the
        // constructor can return early.
        if (m_sync != nullptr)
            wl_callback_destroy(m_sync);
        if (m_registry != nullptr)
            wl_registry_destroy(m_registry);
        if (m_display != nullptr)
            wl_display_disconnect(m_display);
    }

    DisplayQuestion(const DisplayQuestion &) = delete;
    DisplayQuestion &operator=(const DisplayQuestion &) = delete;

    std::optional<pollfd> waiting() const override
    {
        if (m_display == nullptr || reply().answered)
            return std::nullopt;
        // POLLOUT is asked for only while requests are left over; a socket is nearly always
        // writable and would otherwise wake the poll at once.
        return pollfd{wl_display_get_fd(m_display), static_cast<short>(POLLIN | (m_unsent ? POLLOUT : 0)), 0};
    }

    void goOn(short ready) override
    {
        if (m_unsent)
            flush();
        if ((ready & (POLLIN | POLLHUP | POLLERR)) == 0)
            return;
        // prepare_read refuses while events are still queued, so these are dispatched first. Once
        // it succeeds, a read or a cancel must follow.
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                say(question::kFails, true);
                return;
            }
        }
        // Reading only queues the events; dispatching them runs noteGlobal() and synced().
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
            say(question::kFails, true);
            return;
        }
        // Without the sync nothing is said yet, and the globals may need several calls to arrive.
        if (m_synced)
            say(m_decorates ? question::kDecorates : question::kAnswers, true);
    }

private:
    void flush()
    {
        const int flushed = wl_display_flush(m_display);
        // EAGAIN means the socket's buffer is full: libwayland keeps the rest, and goOn() tries
        // again.
        m_unsent = flushed < 0 && errno == EAGAIN;
        if (flushed < 0 && !m_unsent)
            say(question::kFails, true);
    }

    static void noteGlobal(void *data, wl_registry * /*registry*/, uint32_t /*name*/, const char *interface,
                           uint32_t /*version*/)
    {
        if (interface != nullptr && kDecorationManager == interface)
            static_cast<DisplayQuestion *>(data)->m_decorates = true;
    }

    // Needed although empty, because libwayland aborts on an event whose handler is null.
    static void ignoreRemoval(void * /*data*/, wl_registry * /*registry*/, uint32_t /*name*/) { }

    static void synced(void *data, wl_callback * /*callback*/, uint32_t /*serial*/)
    {
        static_cast<DisplayQuestion *>(data)->m_synced = true;
    }

    // libwayland keeps the pointer to a listener, not a copy, so both tables need static lifetime.
    static constexpr wl_registry_listener kRegistryListener = {noteGlobal, ignoreRemoval};
    static constexpr wl_callback_listener kSyncListener = {synced};

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_callback *m_sync = nullptr;
    bool m_unsent = false;
    bool m_synced = false;
    bool m_decorates = false;
};

} // namespace

// The connection is attempted during construction, so a failure there has already been said when
// the caller receives the question.
std::unique_ptr<probe::Question> askDisplay(const QByteArray &name)
{
    return std::make_unique<DisplayQuestion>(name);
}

} // namespace wayland

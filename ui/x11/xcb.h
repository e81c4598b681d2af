#pragma once

#include <xcb/xcb.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

// The xcb plumbing that the X11 code shares: replies that free themselves,
// atoms, events and a wait with a deadline. Replies with values in them are
// read in replies.cpp alone.
namespace x11 {

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply> ReplyPtr<Reply> adopt(Reply *reply)
{
    return {reply, &std::free};
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

inline xcb_intern_atom_cookie_t askAtom(xcb_connection_t *connection, std::string_view name)
{
    return xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
}

inline xcb_atom_t atomOf(xcb_connection_t *connection, xcb_intern_atom_cookie_t cookie)
{
    const auto reply = adopt(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

inline uint8_t eventType(const xcb_generic_event_t &event)
{
    constexpr uint8_t kSentByClient = 0x80;
    return event.response_type & static_cast<uint8_t>(~kSentByClient);
}

using Clock = std::chrono::steady_clock;

// Hands each event that comes on the connection before the deadline to
// done, and returns whether done said the wait was over. Sleeps in poll()
// in between: nothing is asked of the server while waiting.
template<typename Done> bool waitForEvent(xcb_connection_t *connection, Clock::time_point deadline, Done done)
{
    while (xcb_connection_has_error(connection) == 0) {
        while (auto event = adopt(xcb_poll_for_event(connection))) {
            if (done(*event))
                return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (poll(&socket, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace x11

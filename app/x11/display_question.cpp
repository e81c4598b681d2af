#include "questions.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace x11 {
namespace {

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

void askDisplay(const QByteArray &name)
{
    int screen = 0;
    errno = 0;
    xcb_connection_t *connection = xcb_connect(name.constData(), &screen);
    const int error = xcb_connection_has_error(connection);
    // libxcb's own word for a setup reply without the screen asked for.
    char said = error == XCB_CONN_CLOSED_INVALID_SCREEN ? question::kNoAnswer
        : question::outOfResources(errno)               ? question::kOutOfResources
                                                        : question::kFails;
    if (error == 0) {
        said = question::kNoAnswer;
        if (holdsScreen(*xcb_get_setup(connection), screen)) { // and it answers a request, not only the connection
            xcb_get_input_focus_reply_t *focus
                = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            said = focus != nullptr ? question::kAnswers : question::kNoAnswer;
            std::free(focus);
        }
    }
    xcb_disconnect(connection);
    probe::say(said, true);
}

} // namespace

probe::Question displayQuestion()
{
    return askDisplay;
}

} // namespace x11

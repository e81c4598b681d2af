#include "questions.h"

#include <X11/Xauth.h>
#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace x11 {
namespace {

// Where libxcb looks for display N on this machine: the abstract socket of
// this name first, then the file; and the port of display N elsewhere.
constexpr char kSocketsAt[] = "/tmp/.X11-unix/X";
constexpr int kFirstPort = 6000;

// The X protocol's connection setup (11.0) and its first request after it.
constexpr uint16_t kMajorVersion = 11;
constexpr uint8_t kGetInputFocus = 43;
constexpr std::size_t kUnit = 4; // lengths count 4-byte units
constexpr std::size_t kSetupHeader = 8;
constexpr std::size_t kReplySize = 32;
constexpr uint8_t kSetupFailed = 0;
constexpr uint8_t kSetupSuccess = 1;
constexpr uint8_t kSetupAuthenticate = 2;
constexpr uint8_t kReply = 1;

// What libxcb offers from the user's authority file, best first. Fretla
// can send the cookie; the other needs DES, and where it is the best entry
// Fretla sends none and leaves a refusal to Qt's own connection to judge.
constexpr std::string_view kXdmAuthorization = "XDM-AUTHORIZATION-1";
constexpr std::string_view kCookie = "MIT-MAGIC-COOKIE-1";

uint16_t u16At(const QByteArray &bytes, std::size_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

void appendU16(QByteArray &bytes, uint16_t value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void appendPadded(QByteArray &bytes, const QByteArray &field)
{
    bytes.append(field);
    bytes.append(static_cast<qsizetype>((kUnit - static_cast<std::size_t>(field.size()) % kUnit) % kUnit), '\0');
}

// The setup reply is the server's word and is read as outside input: the
// screens it counts are walked within the bytes it sent, and the screen
// that the display name picks must be among them. Qt reads them unchecked.
bool holdsScreen(const QByteArray &reply, int screen)
{
    const auto size = static_cast<std::size_t>(reply.size());
    xcb_setup_t setup{};
    if (size < sizeof setup)
        return false;
    std::memcpy(&setup, reply.constData(), sizeof setup);
    if (screen < 0 || screen >= setup.roots_len)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(reply.constData());
    const std::size_t vendor = (std::size_t{setup.vendor_len} + kUnit - 1) / kUnit * kUnit;
    std::size_t at = sizeof setup + vendor + std::size_t{setup.pixmap_formats_len} * sizeof(xcb_format_t);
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

struct Address {
    sockaddr_storage socket{};
    socklen_t length = 0;
};

Address unixAddress(const std::string &path, bool abstract)
{
    Address address;
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0; // an abstract name starts with a 0
    std::memcpy(local.sun_path + offset, path.data(), std::min(path.size(), sizeof local.sun_path - offset - 1));
    std::memcpy(&address.socket, &local, sizeof local);
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    return address;
}

// The user's authority for the display at this address, chosen as libxcb
// chooses it: this machine's name for a local socket or a loopback
// address, else the address itself.
struct Authority {
    QByteArray name;
    QByteArray data;
    // Whether it is what libxcb would send, so that a refusal is Qt's too.
    bool asQtSends = true;
};

Authority authorityFor(const Address &address, int number)
{
    uint16_t family = FamilyLocal;
    QByteArray where;
    const sockaddr *socket = reinterpret_cast<const sockaddr *>(&address.socket);
    if (socket->sa_family == AF_INET6) {
        const in6_addr &ip = reinterpret_cast<const sockaddr_in6 *>(socket)->sin6_addr;
        constexpr std::size_t kMappedAt = 12; // an IPv4 address in IPv6 clothes
        if (IN6_IS_ADDR_V4MAPPED(&ip)) {
            in_addr_t v4 = 0;
            std::memcpy(&v4, ip.s6_addr + kMappedAt, sizeof v4);
            if (v4 != htonl(INADDR_LOOPBACK)) {
                family = XCB_FAMILY_INTERNET;
                where = QByteArray(reinterpret_cast<const char *>(&v4), sizeof v4);
            }
        } else if (!IN6_IS_ADDR_LOOPBACK(&ip)) {
            family = XCB_FAMILY_INTERNET_6;
            where = QByteArray(reinterpret_cast<const char *>(ip.s6_addr), sizeof ip.s6_addr);
        }
    } else if (socket->sa_family == AF_INET) {
        const in_addr &ip = reinterpret_cast<const sockaddr_in *>(socket)->sin_addr;
        if (ip.s_addr != htonl(INADDR_LOOPBACK)) {
            family = XCB_FAMILY_INTERNET;
            where = QByteArray(reinterpret_cast<const char *>(&ip.s_addr), sizeof ip.s_addr);
        }
    }
    if (family == FamilyLocal) {
        constexpr std::size_t kLongestHostName = 256;
        std::array<char, kLongestHostName> host{};
        if (gethostname(host.data(), host.size() - 1) != 0)
            return {};
        where = QByteArray(host.data());
    }
    const QByteArray displayNumber = QByteArray::number(number);
    std::string xdm(kXdmAuthorization);
    std::string cookie(kCookie);
    std::array<char *, 2> types = {xdm.data(), cookie.data()};
    const std::array<int, 2> lengths = {static_cast<int>(xdm.size()), static_cast<int>(cookie.size())};
    Xauth *best = XauGetBestAuthByAddr(family, static_cast<unsigned short>(where.size()), where.constData(),
                                       static_cast<unsigned short>(displayNumber.size()), displayNumber.constData(),
                                       static_cast<int>(types.size()), types.data(), lengths.data());
    if (best == nullptr)
        return {};
    Authority authority;
    if (std::string_view(best->name, best->name_length) == kCookie) {
        authority.name = QByteArray(best->name, best->name_length);
        authority.data = QByteArray(best->data, best->data_length);
    } else {
        authority.asQtSends = false;
    }
    XauDisposeAuth(best);
    return authority;
}

// A display's host looked up without waiting for it, as libxcb looks it
// up (every address, in the resolver's order; an IPv6 address may stand in
// brackets): the resolver runs on a thread of the C library's own. One
// still running when the question ends is left to it, and so is its
// memory.
class Lookup {
public:
    Lookup(const std::string &host, int port) : m_host(host), m_port(std::to_string(port))
    {
        m_hints.ai_family = AF_UNSPEC;
        m_hints.ai_socktype = SOCK_STREAM;
        m_hints.ai_flags = AI_NUMERICSERV;
        if (m_host.size() > 2 && m_host.front() == '[' && m_host.back() == ']') {
            m_host = m_host.substr(1, m_host.size() - 2);
            m_hints.ai_family = AF_INET6;
            m_hints.ai_flags |= AI_NUMERICHOST;
        }
        m_request.ar_name = m_host.c_str();
        m_request.ar_service = m_port.c_str();
        m_request.ar_request = &m_hints;
        std::array<gaicb *, 1> list = {&m_request};
        const int started = getaddrinfo_a(GAI_NOWAIT, list.data(), 1, nullptr);
        m_started = started == 0;
        // The resolver's thread or memory was not to be had.
        m_outOfResources = started == EAI_AGAIN || started == EAI_MEMORY || started == EAI_SYSTEM;
    }

    bool outOfResources() const { return m_outOfResources; }

    bool running() const { return m_started && gai_error(const_cast<gaicb *>(&m_request)) == EAI_INPROGRESS; }

    // The addresses found, once it has ended; none where the name is not known.
    std::deque<Address> addresses() const
    {
        std::deque<Address> found;
        if (!m_started || gai_error(const_cast<gaicb *>(&m_request)) != 0)
            return found;
        for (const addrinfo *one = m_request.ar_result; one != nullptr; one = one->ai_next) {
            Address address;
            if (one->ai_addrlen > sizeof address.socket)
                continue;
            std::memcpy(&address.socket, one->ai_addr, one->ai_addrlen);
            address.length = one->ai_addrlen;
            found.push_back(address);
        }
        return found;
    }

    // Ends it where it can be ended; else it is the resolver's.
    static void end(Lookup *lookup)
    {
        if (lookup->m_started && gai_cancel(&lookup->m_request) == EAI_NOTCANCELED)
            return;
        if (lookup->m_request.ar_result != nullptr)
            freeaddrinfo(lookup->m_request.ar_result);
        delete lookup;
    }

private:
    std::string m_host;
    std::string m_port;
    addrinfo m_hints{};
    gaicb m_request{};
    bool m_started = false;
    bool m_outOfResources = false;
};

// Connects as libxcb would, says the setup and its first request at once,
// and hears the setup reply and the request's reply.
class DisplayQuestion : public probe::Question {
public:
    explicit DisplayQuestion(const QByteArray &name)
    {
        char *host = nullptr;
        if (xcb_parse_display(name.constData(), &host, &m_number, &m_screen) == 0) {
            say(question::kFails, true);
            return;
        }
        const std::string hostName(host);
        std::free(host);
        if (hostName.empty() || hostName == "unix") {
            const std::string path = kSocketsAt + std::to_string(m_number);
            m_addresses = {unixAddress(path, true), unixAddress(path, false)};
            // As libxcb, a display of this machine without a socket file
            // is looked for on its port.
            m_portToo = hostName.empty();
            connectNext();
        } else {
            m_lookup = new Lookup(hostName, kFirstPort + m_number);
        }
    }

    ~DisplayQuestion() override
    {
        if (m_lookup != nullptr)
            Lookup::end(m_lookup);
    }

    DisplayQuestion(const DisplayQuestion &) = delete;
    DisplayQuestion &operator=(const DisplayQuestion &) = delete;

    std::optional<pollfd> waiting() const override { return m_socket.waiting(); }

    bool looksAgain() const override { return m_lookup != nullptr; }

    // The display that answered is held until Qt has connected: an X
    // server whose only client this was would reset as it closed (Xvfb,
    // xvfb-run, a bare xinit), and could turn Qt's connection away.
    int held() override { return reply().answered && reply().word == question::kAnswers ? m_socket.release() : -1; }

    void goOn(short ready) override
    {
        if (m_lookup != nullptr) {
            if (m_lookup->running())
                return;
            if (m_lookup->outOfResources()) {
                say(question::kOutOfResources, true);
                return;
            }
            m_addresses = m_lookup->addresses();
            Lookup::end(m_lookup);
            m_lookup = nullptr;
            connectNext();
            return;
        }
        const bool connecting = !m_connected;
        const bool open = m_socket.goOn(ready);
        m_connected = m_connected || open;
        if (!open && connecting) { // no server at that address: the next
            connectNext();
            return;
        }
        hear(!open);
    }

private:
    void connectNext()
    {
        while (!m_addresses.empty()) {
            const Address address = m_addresses.front();
            m_addresses.pop_front();
            m_connected = false;
            if (!m_socket.open(reinterpret_cast<const sockaddr *>(&address.socket), address.length)) {
                if (question::outOfResources(errno)) {
                    say(question::kOutOfResources, true);
                    return;
                }
                continue;
            }
            m_connected = address.socket.ss_family == AF_UNIX;
            m_authority = authorityFor(address, m_number);
            m_socket.send(setupRequest());
            return;
        }
        if (m_portToo) {
            m_portToo = false;
            m_lookup = new Lookup("localhost", kFirstPort + m_number);
            return;
        }
        say(question::kFails, true);
    }

    QByteArray setupRequest() const
    {
        QByteArray request;
        request.append(std::endian::native == std::endian::little ? 'l' : 'B');
        request.append('\0');
        appendU16(request, kMajorVersion);
        appendU16(request, 0);
        appendU16(request, static_cast<uint16_t>(m_authority.name.size()));
        appendU16(request, static_cast<uint16_t>(m_authority.data.size()));
        appendU16(request, 0);
        appendPadded(request, m_authority.name);
        appendPadded(request, m_authority.data);
        // GetInputFocus: a display that answers a request, not only the
        // connection.
        request.append(static_cast<char>(kGetInputFocus));
        request.append('\0');
        appendU16(request, 1);
        return request;
    }

    void hear(bool closed)
    {
        const QByteArray &heard = m_socket.heard;
        if (heard.size() >= 1) {
            const auto status = static_cast<uint8_t>(heard[0]);
            if (status == kSetupFailed || status == kSetupAuthenticate) {
                // Refused: Qt is refused alike, unless it has a way in that
                // Fretla does not.
                say(m_authority.asQtSends ? question::kFails : question::kAnswers, true);
                return;
            }
            if (status != kSetupSuccess) {
                say(question::kNoAnswer, true);
                return;
            }
        }
        if (static_cast<std::size_t>(heard.size()) >= kSetupHeader) {
            const std::size_t setup = kSetupHeader + std::size_t{u16At(heard, kSetupHeader - 2)} * kUnit;
            if (static_cast<std::size_t>(heard.size()) >= setup + kReplySize) {
                // libxcb's own word for a setup reply without the screen asked for.
                if (!holdsScreen(heard.left(static_cast<qsizetype>(setup)), m_screen))
                    say(question::kNoAnswer, true);
                else
                    say(static_cast<uint8_t>(heard[static_cast<qsizetype>(setup)]) == kReply
                                && u16At(heard, setup + 2) == 1
                            ? question::kAnswers
                            : question::kNoAnswer,
                        true);
                return;
            }
        }
        if (closed) // before the whole of it: libxcb's connection fails
            say(question::kFails, true);
    }

    int m_number = 0;
    int m_screen = 0;
    std::deque<Address> m_addresses;
    bool m_portToo = false;
    Lookup *m_lookup = nullptr;
    probe::Socket m_socket;
    bool m_connected = false;
    Authority m_authority;
};

std::unique_ptr<probe::Question> askDisplay(const QByteArray &name)
{
    return std::make_unique<DisplayQuestion>(name);
}

} // namespace

probe::Asker displayQuestion()
{
    return askDisplay;
}

} // namespace x11

#include "questions.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <memory>
#include <optional>

namespace dbus {
namespace {

// Qt's accessibility bridge connects to the session bus, asks it whether
// the launcher is there, asks the launcher two properties and the
// accessibility bus's address, and connects to that bus, each with
// libdbus's 25 s timeout. Asked here in two round trips, on a bus of this
// machine: the session bus's authentication, hello and the launcher's
// address at once (the bus refuses the question at once where no launcher
// is there); and whether the bus it names answers a client's first words.
// A bus of another kind (a list of addresses, or one over the network) is
// left to Qt, as libdbus would try it.
constexpr char kAccessibility[] = "org.a11y.Bus";
constexpr char kAccessibilityPath[] = "/org/a11y/bus";
// A client's first words on a bus, to which any bus answers at once.
constexpr char kAuthenticate[] = "AUTH EXTERNAL ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kAccepted[] = "OK ";
constexpr char kBegin[] = "BEGIN\r\n";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr dbus_uint32_t kHelloSerial = 1;
constexpr dbus_uint32_t kAddressSerial = 2;

struct Unref {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// The socket of an address that names one bus on this machine (a unix
// path or abstract name), as libdbus parses it; none for any other (a
// list, which libdbus tries in turn, or another transport).
std::optional<sockaddr_un> localSocket(const char *address)
{
    DBusAddressEntry **entries = nullptr;
    int count = 0;
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_parse_address(address, &entries, &count, &error)) {
        dbus_error_free(&error);
        return std::nullopt;
    }
    std::optional<sockaddr_un> found;
    if (count == 1 && std::strcmp(dbus_address_entry_get_method(entries[0]), "unix") == 0) {
        const char *path = dbus_address_entry_get_value(entries[0], "path");
        const char *abstract = dbus_address_entry_get_value(entries[0], "abstract");
        const char *name = path != nullptr ? path : abstract;
        sockaddr_un socket{};
        socket.sun_family = AF_UNIX;
        const std::size_t offset = path == nullptr ? 1 : 0; // an abstract name starts with a 0
        if (name != nullptr && offset + std::strlen(name) < sizeof socket.sun_path) {
            std::memcpy(socket.sun_path + offset, name, std::strlen(name));
            found = socket;
        }
    }
    dbus_address_entries_free(entries);
    return found;
}

// Starts connecting to the bus at the local address; false where nothing
// takes the connection there.
bool openLocal(probe::Socket &bus, const sockaddr_un &local)
{
    const std::size_t nameLength
        = local.sun_path[0] == '\0' ? 1 + std::strlen(local.sun_path + 1) : std::strlen(local.sun_path);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameLength);
    return bus.open(reinterpret_cast<const sockaddr *>(&local), length);
}

// A client's first words: authentication by the user's id, as libdbus
// begins.
QByteArray firstWords()
{
    return QByteArray(1, '\0') + kAuthenticate + QByteArray::number(getuid()).toHex() + kLineEnd;
}

// The bus's first line in answer, once it has come whole.
std::optional<QByteArray> firstLine(QByteArray &heard)
{
    const qsizetype at = heard.indexOf(kLineEnd);
    if (at < 0)
        return std::nullopt;
    const qsizetype end = at + qsizetype{sizeof kLineEnd} - 1;
    QByteArray line = heard.left(end);
    heard.remove(0, end);
    return line;
}

// The one reader of the bus's messages: libdbus takes each whole message
// apart and checks it. Nothing yet where the next has not come whole.
struct NextMessage {
    Message message;
    bool broken = false; // what came is no message
};

NextMessage nextMessage(QByteArray &heard)
{
    constexpr qsizetype kHeader = 16; // libdbus tells a message's length from its first 16 bytes
    if (heard.size() < kHeader)
        return {};
    const int needed = dbus_message_demarshal_bytes_needed(heard.constData(), static_cast<int>(heard.size()));
    if (needed <= 0)
        return {nullptr, true};
    if (heard.size() < needed)
        return {};
    DBusError error;
    dbus_error_init(&error);
    Message message(dbus_message_demarshal(heard.constData(), needed, &error));
    dbus_error_free(&error);
    heard.remove(0, needed);
    const bool broken = message == nullptr;
    return {std::move(message), broken};
}

QByteArray marshalled(DBusMessage *message, dbus_uint32_t serial)
{
    dbus_message_set_serial(message, serial);
    char *bytes = nullptr;
    int length = 0;
    if (!dbus_message_marshal(message, &bytes, &length))
        return {};
    QByteArray copy(bytes, length);
    dbus_free(bytes);
    return copy;
}

// The one reader of replies: a single string argument, or none.
std::optional<QByteArray> stringOf(DBusMessage *reply)
{
    const char *value = nullptr;
    if (reply == nullptr || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID)
        || value == nullptr)
        return std::nullopt;
    return QByteArray(value);
}

// Where Qt's ibus input context finds the daemon: the address in the file
// that ibus writes for this machine and display, while the daemon it names
// runs. Nothing found, Qt does not connect.
std::optional<QByteArray> inputMethodAddress()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ibus-daemon")).isEmpty())
        return std::nullopt;
    QByteArray path = qgetenv("IBUS_ADDRESS_FILE");
    if (path.isEmpty()) {
        QByteArray host = "unix";
        QByteArray display = qgetenv("WAYLAND_DISPLAY");
        if (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
            const QByteArray x11 = qgetenv("DISPLAY");
            const qsizetype colon = x11.indexOf(':');
            if (colon > 0)
                host = x11.left(colon);
            display = x11.mid(colon + 1).split('.').constFirst();
        }
        DBusError error;
        dbus_error_init(&error);
        char *machine = dbus_try_get_local_machine_id(&error);
        dbus_error_free(&error);
        if (machine == nullptr)
            return std::nullopt;
        path = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)) + "/ibus/bus/"
            + machine + '-' + host + '-' + display;
        dbus_free(machine);
    }
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr QByteArrayView kAddress = "IBUS_ADDRESS=";
    constexpr QByteArrayView kDaemon = "IBUS_DAEMON_PID=";
    QByteArray address;
    qint64 daemon = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(kAddress))
            address = line.mid(kAddress.size());
        else if (line.startsWith(kDaemon))
            daemon = line.mid(kDaemon.size()).toLongLong();
    }
    if (address.isEmpty() || daemon <= 0 || kill(static_cast<pid_t>(daemon), 0) != 0)
        return std::nullopt;
    return address;
}

// The launcher's address, asked without starting a launcher for it.
Message addressRequest()
{
    Message request(dbus_message_new_method_call(kAccessibility, kAccessibilityPath, kAccessibility, "GetAddress"));
    if (request)
        dbus_message_set_auto_start(request.get(), FALSE);
    return request;
}

// The session bus, then the accessibility bus it names. Its first word,
// once the session bus has said hello, says how far it got.
class SessionBusQuestion : public probe::Question {
public:
    explicit SessionBusQuestion(const QByteArray &address)
    {
        const std::optional<sockaddr_un> local = localSocket(address.constData());
        if (!local) {
            say(question::kAnswers, true); // libdbus's and Qt's to try
            return;
        }
        // The authentication, hello and the question go out at once, as
        // sd-bus sends them: one round trip for all (a bus that refuses the
        // authentication takes the rest as garbage and closes).
        const Message hello(dbus_message_new_method_call(kBus, kBusPath, kBus, "Hello"));
        const Message named = addressRequest();
        if (!hello || !named || !openLocal(m_bus, *local)) {
            say(question::kFails, true); // Qt's connection fails as fast
            return;
        }
        m_bus.send(firstWords() + kBegin + marshalled(hello.get(), kHelloSerial)
                   + marshalled(named.get(), kAddressSerial));
    }

    std::optional<pollfd> waiting() const override { return m_bus.waiting(); }

    void goOn(short ready) override
    {
        const bool open = m_bus.goOn(ready);
        if (m_greeting)
            heardGreeting(open);
        else
            heardSession(open);
    }

private:
    void heardSession(bool open)
    {
        if (!m_accepted) {
            const std::optional<QByteArray> line = firstLine(m_bus.heard);
            if (!line) {
                if (!open)
                    say(question::kFails, true);
                return;
            }
            if (!line->startsWith(kAccepted)) {
                say(question::kFails, true);
                return;
            }
            m_accepted = true;
        }
        for (NextMessage next = nextMessage(m_bus.heard);; next = nextMessage(m_bus.heard)) {
            if (next.broken) {
                say(question::kAnswers, true); // what it said is no message, but it said it
                return;
            }
            if (!next.message)
                break;
            const dbus_uint32_t answering = dbus_message_get_reply_serial(next.message.get());
            if (answering == kHelloSerial)
                say(question::kSessionBusAnswers, false);
            if (answering != kAddressSerial)
                continue;
            const std::optional<QByteArray> accessibility = stringOf(next.message.get());
            const std::optional<sockaddr_un> local
                = accessibility ? localSocket(accessibility->constData()) : std::nullopt;
            m_bus.close();
            // No launcher, or a bus that is not of this machine: nothing
            // more to wait for here.
            if (!local || !openLocal(m_bus, *local)) {
                say(question::kAnswers, true);
                return;
            }
            m_greeting = true;
            m_bus.send(firstWords());
            return;
        }
        if (!open)
            say(question::kAnswers, true);
    }

    // Whatever the accessibility bus answers a client's first words, it
    // answers.
    void heardGreeting(bool open)
    {
        if (!open || firstLine(m_bus.heard))
            say(question::kAnswers, true);
    }

    probe::Socket m_bus;
    bool m_accepted = false;
    bool m_greeting = false;
};

// An input method's daemon: whether it answers a client's first words.
class InputMethodQuestion : public probe::Question {
public:
    InputMethodQuestion()
    {
        const std::optional<QByteArray> address = inputMethodAddress();
        if (!address) {
            say(question::kFails, true); // Qt does not connect
            return;
        }
        const std::optional<sockaddr_un> local = localSocket(address->constData());
        if (!local) {
            say(question::kAnswers, true); // libdbus's and Qt's to try
            return;
        }
        if (!openLocal(m_daemon, *local)) {
            say(question::kFails, true);
            return;
        }
        m_daemon.send(firstWords());
    }

    std::optional<pollfd> waiting() const override { return m_daemon.waiting(); }

    void goOn(short ready) override
    {
        const bool open = m_daemon.goOn(ready);
        if (const std::optional<QByteArray> line = firstLine(m_daemon.heard))
            say(line->startsWith(kAccepted) ? question::kAnswers : question::kFails, true);
        else if (!open)
            say(question::kFails, true);
    }

private:
    probe::Socket m_daemon;
};

} // namespace

std::unique_ptr<probe::Question> askSessionBus(const QByteArray &address)
{
    return std::make_unique<SessionBusQuestion>(address);
}

std::unique_ptr<probe::Question> askInputMethod(const QByteArray & /*module*/)
{
    return std::make_unique<InputMethodQuestion>();
}

} // namespace dbus

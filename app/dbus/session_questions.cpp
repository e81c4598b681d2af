#include "questions.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <memory>
#include <optional>

namespace dbus {
namespace {

// Qt's accessibility bridge connects to the session bus, asks it whether
// the launcher is there, asks the launcher two properties and the
// accessibility bus's address, and connects to that bus, each with
// libdbus's 25 s timeout (the probe ends its child long before). Asked
// here in two round trips, on a bus of this machine: the session bus's
// authentication, hello and the launcher's address at once (the bus
// refuses the question at once where no launcher is there); and whether
// the bus it names answers a client's first words.
constexpr char kAccessibility[] = "org.a11y.Bus";
constexpr char kAccessibilityPath[] = "/org/a11y/bus";
constexpr int kLibraryTimeout = DBUS_TIMEOUT_USE_DEFAULT;
// A client's first words on a bus, to which any bus answers at once.
constexpr char kAuthenticate[] = "AUTH EXTERNAL ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kAccepted[] = "OK ";
constexpr char kBegin[] = "BEGIN\r\n";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr dbus_uint32_t kHelloSerial = 1;
constexpr dbus_uint32_t kAddressSerial = 2;

struct Closer {
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, Closer>;

struct Unref {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// A bus at the address, once it has said hello (as Qt's connection waits for).
Connection connect(const char *address)
{
    DBusError error;
    dbus_error_init(&error);
    Connection connection(dbus_connection_open_private(address, &error));
    if (connection) {
        dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
        if (!dbus_bus_register(connection.get(), &error))
            connection.reset();
    }
    dbus_error_free(&error);
    return connection;
}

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

// A connected socket to the bus at the address where it is one of this
// machine's; -1 where it is not, or cannot be reached.
int openLocal(const std::optional<sockaddr_un> &local)
{
    if (!local)
        return -1;
    const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bus < 0)
        return -1;
    const std::size_t nameLength
        = local->sun_path[0] == '\0' ? 1 + std::strlen(local->sun_path + 1) : std::strlen(local->sun_path);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameLength);
    if (::connect(bus, reinterpret_cast<const sockaddr *>(&*local), length) != 0) {
        close(bus);
        return -1;
    }
    return bus;
}

bool sendAll(int bus, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote
            = send(bus, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (wrote < 0 && errno != EINTR)
            return false;
        sent += wrote > 0 ? wrote : 0;
    }
    return true;
}

// More of what the bus sent, onto heard; false where it has closed.
bool hearMore(int bus, QByteArray &heard)
{
    std::array<char, 1024> buffer{};
    ssize_t got = -1;
    while ((got = recv(bus, buffer.data(), buffer.size(), 0)) < 0 && errno == EINTR) { }
    if (got <= 0)
        return false;
    heard.append(buffer.data(), got);
    return true;
}

// A client's first words: authentication by the user's id, as libdbus
// begins.
QByteArray firstWords()
{
    return QByteArray(1, '\0') + kAuthenticate + QByteArray::number(getuid()).toHex() + kLineEnd;
}

// The bus's first line in answer; none where it closed.
std::optional<QByteArray> firstLine(int bus, QByteArray &heard)
{
    while (!heard.contains(kLineEnd)) {
        if (!hearMore(bus, heard))
            return std::nullopt;
    }
    const qsizetype end = heard.indexOf(kLineEnd) + qsizetype{sizeof kLineEnd} - 1;
    QByteArray line = heard.left(end);
    heard.remove(0, end);
    return line;
}

// The one reader of the bus's messages: libdbus takes each whole message
// apart and checks it; none where the bus closed or sent no message.
Message nextMessage(int bus, QByteArray &heard)
{
    constexpr qsizetype kHeader = 16; // libdbus tells a message's length from its first 16 bytes
    for (;;) {
        if (heard.size() >= kHeader) {
            const int needed = dbus_message_demarshal_bytes_needed(heard.constData(), static_cast<int>(heard.size()));
            if (needed <= 0)
                return nullptr;
            if (heard.size() >= needed) {
                DBusError error;
                dbus_error_init(&error);
                Message message(dbus_message_demarshal(heard.constData(), needed, &error));
                dbus_error_free(&error);
                heard.remove(0, needed);
                return message;
            }
        }
        if (!hearMore(bus, heard))
            return nullptr;
    }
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

// Greets the bus at the address and waits until it answers a client's
// first words, whatever it answers. Where the address is none of this
// machine's, libdbus connects as Qt would.
void greet(const char *address)
{
    const std::optional<sockaddr_un> local = localSocket(address);
    if (!local) {
        connect(address);
        return;
    }
    const int bus = openLocal(local);
    if (bus < 0)
        return;
    QByteArray heard;
    if (sendAll(bus, firstWords()))
        firstLine(bus, heard);
    close(bus);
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

// A bus that is not of this machine, asked through libdbus.
void askBusByLibrary(const QByteArray &address)
{
    const Connection session = connect(address.constData());
    if (!session) {
        probe::say(question::kFails, true);
        return;
    }
    probe::say(question::kSessionBusAnswers, false);
    Message request = addressRequest();
    DBusError error;
    dbus_error_init(&error);
    const Message named(
        request ? dbus_connection_send_with_reply_and_block(session.get(), request.get(), kLibraryTimeout, &error)
                : nullptr);
    dbus_error_free(&error);
    if (const std::optional<QByteArray> bus = stringOf(named.get()))
        greet(bus->constData());
    probe::say(question::kAnswers, true);
}

} // namespace

void askSessionBus(const QByteArray &address)
{
    const std::optional<sockaddr_un> local = localSocket(address.constData());
    if (!local) {
        askBusByLibrary(address);
        return;
    }
    // The authentication, hello and the question go out at once, as sd-bus
    // sends them: one round trip for all (a bus that refuses the
    // authentication takes the rest as garbage and closes).
    const int bus = openLocal(local);
    Message hello(dbus_message_new_method_call(kBus, kBusPath, kBus, "Hello"));
    Message named = addressRequest();
    QByteArray heard;
    const bool asked = bus >= 0 && hello && named
        && sendAll(bus,
                   firstWords() + kBegin + marshalled(hello.get(), kHelloSerial)
                       + marshalled(named.get(), kAddressSerial));
    const std::optional<QByteArray> line = asked ? firstLine(bus, heard) : std::nullopt;
    if (!line || !line->startsWith(kAccepted)) {
        if (bus >= 0)
            close(bus);
        probe::say(question::kFails, true); // Qt's connection fails as fast
        return;
    }
    while (const Message reply = nextMessage(bus, heard)) {
        const dbus_uint32_t answering = dbus_message_get_reply_serial(reply.get());
        if (answering == kHelloSerial)
            probe::say(question::kSessionBusAnswers, false);
        if (answering != kAddressSerial)
            continue;
        if (const std::optional<QByteArray> accessibility = stringOf(reply.get()))
            greet(accessibility->constData());
        break;
    }
    close(bus);
    probe::say(question::kAnswers, true);
}

void askInputMethod(const QByteArray & /*module*/)
{
    const std::optional<QByteArray> address = inputMethodAddress();
    probe::say(address && connect(address->constData()) ? question::kAnswers : question::kFails, true);
}

} // namespace dbus

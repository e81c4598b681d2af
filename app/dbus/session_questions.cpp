#include "questions.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <memory>
#include <optional>

namespace dbus {
namespace {

// Qt's accessibility bridge asks the session bus whether the launcher is
// there, asks the launcher two properties and the accessibility bus's
// address, and connects to that bus, each with libdbus's 25 s timeout (the
// probe ends its child long before). Asked here in fewer round trips: the
// launcher's address (which the bus refuses at once where no launcher is
// there), and whether the bus it names reads what a client sends.
constexpr char kAccessibility[] = "org.a11y.Bus";
constexpr char kAccessibilityPath[] = "/org/a11y/bus";
constexpr int kLibraryTimeout = DBUS_TIMEOUT_USE_DEFAULT;
// A client's first words on a bus, to which any bus answers at once.
constexpr char kAuthenticate[] = "AUTH EXTERNAL ";
constexpr char kLineEnd[] = "\r\n";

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

// A method's reply, or none where the call failed or was answered with an
// error: either way the caller was answered. A service that is not there
// is not started for it.
Message call(DBusConnection *connection, const char *service, const char *path, const char *interface,
             const char *method)
{
    Message request(dbus_message_new_method_call(service, path, interface, method));
    if (!request)
        return nullptr;
    dbus_message_set_auto_start(request.get(), FALSE);
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(connection, request.get(), kLibraryTimeout, &error));
    dbus_error_free(&error);
    return reply;
}

// A socket of the address that libdbus can parse, for a bus on this
// machine (a unix path or abstract name); the first one it names.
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
    for (int i = 0; i < count && !found; ++i) {
        if (std::strcmp(dbus_address_entry_get_method(entries[i]), "unix") != 0)
            continue;
        const char *path = dbus_address_entry_get_value(entries[i], "path");
        const char *abstract = dbus_address_entry_get_value(entries[i], "abstract");
        const char *name = path != nullptr ? path : abstract;
        sockaddr_un socket{};
        socket.sun_family = AF_UNIX;
        const std::size_t offset = abstract != nullptr && path == nullptr ? 1 : 0; // abstract names start with a 0
        if (name != nullptr && offset + std::strlen(name) < sizeof socket.sun_path) {
            std::memcpy(socket.sun_path + offset, name, std::strlen(name));
            found = socket;
        }
    }
    dbus_address_entries_free(entries);
    return found;
}

// Greets the bus at the address and waits until it answers a client's
// first line, whatever it answers. Where the address is none of this
// machine's, libdbus connects as Qt would.
void greet(const char *address)
{
    const std::optional<sockaddr_un> local = localSocket(address);
    if (!local) {
        connect(address);
        return;
    }
    const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bus < 0)
        return;
    const std::size_t nameLength = local->sun_path[0] == '\0'
        ? 1 + std::strlen(local->sun_path + 1)
        : std::strlen(local->sun_path);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameLength);
    if (::connect(bus, reinterpret_cast<const sockaddr *>(&*local), length) == 0) {
        const QByteArray first = QByteArray(1, '\0') + kAuthenticate + QByteArray::number(getuid()).toHex() + kLineEnd;
        char answer = 0;
        if (send(bus, first.constData(), static_cast<std::size_t>(first.size()), MSG_NOSIGNAL) == first.size())
            while (recv(bus, &answer, 1, 0) < 0 && errno == EINTR) { }
    }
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
        if (display.isEmpty()) {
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

} // namespace

void askSessionBus(const QByteArray &address)
{
    const Connection session = connect(address.constData());
    if (!session) {
        probe::say(question::kFails, true);
        return;
    }
    probe::say(question::kSessionBusAnswers, false);
    const Message named = call(session.get(), kAccessibility, kAccessibilityPath, kAccessibility, "GetAddress");
    if (const std::optional<QByteArray> bus = stringOf(named.get()))
        greet(bus->constData());
    probe::say(question::kAnswers, true);
}

void askInputMethod(const QByteArray & /*module*/)
{
    const std::optional<QByteArray> address = inputMethodAddress();
    probe::say(address && connect(address->constData()) ? question::kAnswers : question::kFails, true);
}

} // namespace dbus

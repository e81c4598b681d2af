#include "questions.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <signal.h>

#include <memory>
#include <optional>

namespace dbus {
namespace {

// What Qt's accessibility bridge asks of the session bus at start, and of
// the bus it names (Qt reads both with libdbus's 25 s timeouts; the probe
// ends its child long before).
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kAccessibility[] = "org.a11y.Bus";
constexpr char kAccessibilityPath[] = "/org/a11y/bus";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kStatus[] = "org.a11y.Status";
constexpr char kScreenReaderEnabled[] = "ScreenReaderEnabled";
constexpr char kIsEnabled[] = "IsEnabled";
constexpr int kLibraryTimeout = DBUS_TIMEOUT_USE_DEFAULT;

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
// error: either way the caller was answered.
template <typename... Arguments>
Message call(DBusConnection *connection, const char *service, const char *path, const char *interface,
             const char *method, Arguments... arguments)
{
    Message request(dbus_message_new_method_call(service, path, interface, method));
    if (!request)
        return nullptr;
    if constexpr (sizeof...(Arguments) > 0) {
        if (!dbus_message_append_args(request.get(), arguments..., DBUS_TYPE_INVALID))
            return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(connection, request.get(), kLibraryTimeout, &error));
    dbus_error_free(&error);
    return reply;
}

// The one reader of replies: a single argument of the type asked, or none.
std::optional<bool> booleanOf(DBusMessage *reply)
{
    dbus_bool_t value = FALSE;
    if (reply == nullptr || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value != FALSE;
}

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
    const char *accessibility = kAccessibility;
    const Message owned
        = call(session.get(), kBus, kBusPath, kBus, "NameHasOwner", DBUS_TYPE_STRING, &accessibility);
    if (booleanOf(owned.get()).value_or(false)) {
        const char *status = kStatus;
        for (const char *property : {kScreenReaderEnabled, kIsEnabled})
            call(session.get(), kAccessibility, kAccessibilityPath, kProperties, "Get", DBUS_TYPE_STRING, &status,
                 DBUS_TYPE_STRING, &property);
        const Message named = call(session.get(), kAccessibility, kAccessibilityPath, kAccessibility, "GetAddress");
        if (const std::optional<QByteArray> bus = stringOf(named.get()))
            connect(bus->constData());
    }
    probe::say(question::kAnswers, true);
}

void askInputMethod(const QByteArray & /*module*/)
{
    const std::optional<QByteArray> address = inputMethodAddress();
    probe::say(address && connect(address->constData()) ? question::kAnswers : question::kFails, true);
}

} // namespace dbus

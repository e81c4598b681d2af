"""Display servers that a desktop can leave behind, as small socket
servers: one that accepts and never answers (as a stopped server does), one
that accepts and closes, one that answers with garbage, and for X11 one
whose setup reply stops half way, one that claims a screen it does not
send and one with no screens at all. Besides, the session's services
stalled as a desktop can leave them: a bus socket that never answers, and
a real session bus whose accessibility launcher, accessibility bus or
input method daemon is stopped (SIGSTOP).

    with HostileX11("silent") as server:        server.name is its display, ":N"
    with HostileWayland("closing", runtime):    server.name is its socket's name
    with HostileBus(runtime) as bus:            bus.address, a D-Bus address
    with SessionBus(env) as bus:                bus.address; bus.start_accessibility(),
                                                bus.start_input_method(env), bus.stop(pid)

An X11 server listens where libxcb looks for display N, on the abstract
socket and the file in /tmp/.X11-unix alike; N is one whose abstract name
this process could bind, so no other server on this machine has it, and
the file is made by this process.
"""

import os
import random
import select
import signal
import socket
import struct
import subprocess
import threading
import time

X11_KINDS = ("silent", "closing", "garbage", "partial", "lying", "no_screens")
WAYLAND_KINDS = ("silent", "closing", "garbage")
X11_SOCKETS = "/tmp/.X11-unix"
# Where private display numbers are looked for, away from the low ones that
# desktops and Xvfb -displayfd take first.
FIRST_NUMBER, NUMBERS = 4000, 2000
# What is sent as garbage: the same bytes every run.
GARBAGE = random.Random(18).randbytes(256)


def setup_reply(screens_claimed, screens_sent):
    """An X11 setup reply (success), little-endian: 40 bytes of fixed fields,
    the vendor, no pixmap formats and screens_sent screens of 40 bytes with
    no depths; the count of screens says screens_claimed."""
    vendor = b"fake"
    screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0, 0xFFFFFF, 0, 0, 1024, 768, 270, 203, 1, 1, 0x21, 0, 0, 24, 0)
    body = struct.pack("<IIIIHHBBBBBBBB4x", 0, 0x200000, 0x1FFFFF, 256, len(vendor), 0xFFFF, screens_claimed, 0, 0, 0,
                       32, 32, 8, 255) + vendor + screen * screens_sent
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body


X11_ANSWERS = {
    "partial": setup_reply(1, 1)[:8],
    "lying": setup_reply(1, 0),
    "no_screens": setup_reply(0, 0),
    "garbage": GARBAGE,
}


class _Server:
    """Serves every connection on its listening sockets in a thread of its
    own, by its kind, until it is closed."""

    def __init__(self, kind, listening, answers):
        self.kind = kind
        self._listening = listening
        self._answer = answers.get(kind)
        self._held = []
        self._closed = threading.Event()
        self._threads = [threading.Thread(target=self._serve, args=(s,), daemon=True) for s in listening]
        for thread in self._threads:
            thread.start()

    def _serve(self, listening):
        while not self._closed.is_set():
            try:
                connection, _ = listening.accept()
            except OSError:
                return
            if self.kind == "closing":
                connection.close()
                continue
            if self._answer is not None:
                connection.settimeout(2)
                try:
                    connection.recv(4096)  # the client's hello, whatever it says
                    connection.sendall(self._answer)
                except OSError:
                    pass
            self._held.append(connection)  # open, and never a word more

    def close(self):
        self._closed.set()
        for s in self._listening + self._held:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        for thread in self._threads:
            thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class HostileX11(_Server):
    def __init__(self, kind):
        abstract, path = self._reserve()
        super().__init__(kind, [abstract, path], X11_ANSWERS)

    def _reserve(self):
        for number in random.Random().sample(range(FIRST_NUMBER, FIRST_NUMBER + NUMBERS), NUMBERS):
            name = f"{X11_SOCKETS}/X{number}"
            abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                abstract.bind("\0" + name)
            except OSError:
                abstract.close()
                continue
            path = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                path.bind(name)  # fails where a stale file is there: another number then
            except OSError:
                abstract.close()
                path.close()
                continue
            abstract.listen(8)
            path.listen(8)
            self.name, self._path = f":{number}", name
            return abstract, path
        raise RuntimeError("no private X display number")

    def close(self):
        super().close()
        os.unlink(self._path)


class HostileWayland(_Server):
    def __init__(self, kind, runtime_dir, name="wayland-hostile"):
        self.name = name
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._path = os.path.join(runtime_dir, name)
        listening.bind(self._path)
        listening.listen(8)
        super().__init__(kind, [listening], {"garbage": GARBAGE})

    def close(self):
        super().close()
        os.unlink(self._path)


class HostileBus(_Server):
    """A D-Bus socket that accepts and never answers, as a stopped or hung
    bus daemon does."""

    def __init__(self, runtime_dir, name="bus-hostile"):
        self._path = os.path.join(runtime_dir, name)
        self.address = f"unix:path={self._path}"
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listening.bind(self._path)
        listening.listen(8)
        super().__init__("silent", [listening], {})

    def close(self):
        super().close()
        os.unlink(self._path)


# How long a bus, launcher or daemon started here has to say that it is up.
READY_SECONDS = 20


def process_stats():
    """Each process's /proc stat fields after its name (state, parent,
    group, ...), by process id; one that ends while it is read is left out."""
    stats = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                stats[int(entry)] = stat.read().rpartition(")")[2].split()
        except OSError:
            continue
    return stats


def _children(pid):
    """The processes whose parent is pid."""
    return [child for child, fields in process_stats().items() if int(fields[1]) == pid]


def _until(predicate, what, seconds=READY_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


class SessionBus:
    """A D-Bus session bus of its own, with the accessibility bus that it
    starts on demand and an ibus daemon on request; whatever it started, or
    stopped, is continued and ended by its process id on close."""

    def __init__(self, env):
        self._env = env
        self._pids, self._stopped = [], []
        read, write = os.pipe()
        self._daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         f"--print-address={write}"], pass_fds=[write], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as said:
            if not select.select([said], [], [], READY_SECONDS)[0]:
                self.close()
                raise TimeoutError("the session bus to give its address")
            self.address = said.readline().strip()

    def send(self, destination, path, method, *arguments):
        """dbus-send's reply, its values' lines."""
        return subprocess.run(["dbus-send", f"--bus={self.address}", "--print-reply", f"--dest={destination}", path,
                               method, *arguments], check=True, capture_output=True, text=True,
                              timeout=READY_SECONDS).stdout

    def start_accessibility(self, enabled):
        """Starts the accessibility launcher (by asking it, as a screen
        reader does) with accessibility on or off; the launcher's pid and
        that of the accessibility bus it runs."""
        self.send("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                  "string:IsEnabled", f"variant:boolean:{'true' if enabled else 'false'}")
        self.send("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
        said = self.send("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.a11y.Bus")
        launcher = int(said.split()[-1])
        self._pids.append(launcher)
        bus = _until(lambda: _children(launcher), "the launcher to start the accessibility bus")[0]
        self._pids.append(bus)
        return launcher, bus

    def start_input_method(self, env):
        """Starts ibus-daemon on this bus, for env's display and config
        folder, and returns its pid once the file that names its address is
        written."""
        daemon = subprocess.Popen(["ibus-daemon", "--single", "--panel=disable", "--emoji-extension=disable"],
                                  env={**env, "DBUS_SESSION_BUS_ADDRESS": self.address}, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._pids.append(daemon.pid)
        folder = os.path.join(env["XDG_CONFIG_HOME"], "ibus", "bus")

        def written():
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                with open(os.path.join(folder, name)) as file:
                    if f"IBUS_DAEMON_PID={daemon.pid}" in file.read():
                        return True
            return False
        _until(written, "ibus-daemon to write its address")
        return daemon.pid

    def stop(self, pid):
        os.kill(pid, signal.SIGSTOP)
        self._stopped.append(pid)

    def close(self):
        for pid in self._stopped:
            os.kill(pid, signal.SIGCONT)
        for pid in reversed(self._pids):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            try:
                _until(lambda pid=pid: not os.path.exists(f"/proc/{pid}") or _zombie(pid), "", 5)
            except TimeoutError:
                os.kill(pid, signal.SIGKILL)
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
        self._daemon.terminate()
        self._daemon.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True

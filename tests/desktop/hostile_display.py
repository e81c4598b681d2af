"""Display servers that a desktop can leave behind, as small socket
servers: one that accepts and never answers (as a stopped server does), one
that accepts and closes, one that answers with garbage, and for X11 one
whose setup reply stops half way, one that claims a screen it does not
send and one with no screens at all.

    with HostileX11("silent") as server:        server.name is its display, ":N"
    with HostileWayland("closing", runtime):    server.name is its socket's name

An X11 server listens where libxcb looks for display N, on the abstract
socket and the file in /tmp/.X11-unix alike; N is one whose abstract name
this process could bind, so no other server on this machine has it, and
the file is made by this process.
"""

import os
import random
import socket
import struct
import threading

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

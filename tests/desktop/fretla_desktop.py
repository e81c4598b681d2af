"""Fretla on a private desktop, seen from outside: through the X server and
window manager, and over the accessibility bus as a screen reader sees it."""

import os
import re
import select
import signal
import subprocess
import time

import pyatspi


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def wait_for(predicate, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


def find_window(pid):
    def search():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Fretla"],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None
    return wait_for(search, "the window to be mapped")


def property_of(window, name):
    return run("xprop", "-id", window, name)


def title_of(window):
    match = re.search(r'= "(.*)"', property_of(window, "_NET_WM_NAME"))
    return match.group(1) if match else None


def geometry(window):
    info = run("xwininfo", "-id", window)
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def frame_extents(window):
    """Left, right, top and bottom; all 0 where no window manager framed the window."""
    text = property_of(window, "_NET_FRAME_EXTENTS")
    if "=" not in text:
        return 0, 0, 0, 0
    left, right, top, bottom = (int(v) for v in re.findall(r"\d+", text.split("=", 1)[1]))
    return left, right, top, bottom


def screen_size():
    info = run("xwininfo", "-root")
    return (int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1)))


def accessible_app(pid):
    def search():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid and app.childCount:
                return app
        return None
    return wait_for(search, "Fretla on the accessibility bus")


class Fretla:
    """The running program, as a screen reader sees it."""

    def __init__(self, pid):
        self.frame = accessible_app(pid)[0]
        self.neck = next(c for c in self.frame if c.getRoleName() == "filler")
        self.menu_bar = next(c for c in self.frame if c.getRoleName() == "menu bar")

    def item(self, caption):
        for menu in self.menu_bar:
            for popup in menu:
                for item in popup:
                    if item.name == caption:
                        return item
        raise LookupError(caption)

    def press(self, caption):
        item = self.item(caption)
        action = item.queryAction()
        if action.getName(0) != "Press":
            raise LookupError(f"{caption} cannot be pressed")
        action.doAction(0)

    def checked(self, caption):
        return self.item(caption).getState().contains(pyatspi.STATE_CHECKED)

    # The 78 cells come first among the neck's texts, string by string,
    # positions 0 to 12; the twelve fret numbers follow. A cell's text is
    # read through its Text interface, as a screen reader reads it.
    def cell(self, string, position):
        return self.neck[(string - 1) * 13 + position].queryText().getText(0, -1)

    def cells(self):
        return [[self.cell(s, p) for p in range(13)] for s in range(1, 7)]

    def settle(self, predicate):
        """Waits briefly for the window to answer; the caller checks what it shows."""
        try:
            wait_for(predicate, "the window to answer", seconds=3)
        except TimeoutError:
            pass


def marks(fretla, letter):
    """The frets, string by string, that show letter."""
    return [[p for p in range(1, 13) if fretla.cell(s, p) == letter] for s in range(1, 7)]


def cpu_seconds(pid):
    """The CPU time that a running process has had, all its threads, to
    the nanosecond (schedstat)."""
    tasks = f"/proc/{pid}/task"
    total = 0
    for task in os.listdir(tasks):
        with open(f"{tasks}/{task}/schedstat") as numbers:
            total += int(numbers.read().split()[0])
    return total / 1e9


def start(fretla, *arguments):
    process = subprocess.Popen([fretla, *arguments])
    return process, find_window(process.pid)




# An EGL implementation and its drivers; not libglvnd's dispatch library
# (libEGL.so.1), which Qt's GUI library links whether it draws with GL or not.
GL_IMPLEMENTATION = re.compile(r"[^/\s]*(?:libEGL_\w+|_dri|libgallium[^/\s]*)\.so")


def gl_loaded(pid):
    """The EGL implementation and GL drivers in a running process."""
    with open(f"/proc/{pid}/maps") as maps:
        return sorted(set(GL_IMPLEMENTATION.findall(maps.read())))


def qt_version(pid):
    """The version of the Qt GUI library in a running process, as numbers."""
    with open(f"/proc/{pid}/maps") as maps:
        found = re.search(r"libQt6Gui\.so\.(\d+)\.(\d+)\.(\d+)", maps.read())
    return tuple(int(part) for part in found.groups())


def exit_status(process, seconds=10):
    """The program's exit status once it ends by itself; killed if it does not."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def start_timed(program, *arguments):
    """Starts a program and waits for its top-level window to be mapped.
    Returns the process, the window's id as xdotool writes it and the
    seconds from the start to the map, as the X server reports it."""
    from Xlib import X, display, error

    screen = display.Display()
    ignore = error.CatchError(error.BadWindow)  # windows that others make and soon destroy
    root = screen.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    pid_atom = screen.intern_atom("_NET_WM_PID")
    screen.sync()
    started = time.monotonic()
    process = subprocess.Popen([program, *arguments])
    created = set()
    deadline = started + 20
    try:
        while time.monotonic() < deadline:
            select.select([screen], [], [], 0.05)
            while screen.pending_events():
                event = screen.next_event()
                if event.type == X.CreateNotify and event.parent == root:
                    # The map comes long after the window is made: there is
                    # time to listen for it.
                    event.window.change_attributes(event_mask=X.StructureNotifyMask, onerror=ignore)
                    created.add(event.window.id)
                elif event.type == X.MapNotify and event.window.id in created:
                    pid = event.window.get_full_property(pid_atom, X.AnyPropertyType)
                    if pid is not None and pid.value[0] == process.pid:
                        return process, str(event.window.id), time.monotonic() - started
        process.kill()
        process.wait()
        raise TimeoutError(f"{program} mapped no window")
    finally:
        screen.close()


def top_level(window):
    """The window's frame: the child of the root that holds it, the window
    itself where the window manager does not reparent."""
    from Xlib import display

    screen = display.Display()
    try:
        current = screen.create_resource_object("window", int(window))
        while True:
            tree = current.query_tree()
            if tree.parent.id == tree.root.id:
                return current.id
            current = tree.parent
    finally:
        screen.close()


def outer_geometry(window):
    """Left, top, width and height of everything the window manager drew
    around the window and the window: by _NET_FRAME_EXTENTS where the window
    manager sets it (its frame window may hold invisible resize borders),
    else by the frame window, X border included."""
    x, y, width, height = geometry(window)
    if "=" in property_of(window, "_NET_FRAME_EXTENTS"):
        left, right, top, bottom = frame_extents(window)
        return x - left, y - top, width + left + right, height + top + bottom
    info = run("xwininfo", "-id", str(top_level(window)))
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    border = field("Border width")  # xwininfo's upper left is the border's
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width") + 2 * border, \
        field("Height") + 2 * border


def start_watched(program, *arguments, seconds=1.0, held=None):
    """Starts a program and follows its window's frame from outside until a
    while after the frame first shows. Returns the process, the window's id
    as xdotool writes it and the frame's top left (X border included) where
    it was mapped and after each move since, each with the seconds since the
    map. held: (process id, seconds) of a window manager held still
    (SIGSTOP) from the start for that long."""
    from Xlib import X, display, error

    screen = display.Display()
    root = screen.screen().root.id
    screen.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    pid_atom = screen.intern_atom("_NET_WM_PID")
    screen.sync()
    if held:
        os.kill(held[0], signal.SIGSTOP)
    try:
        process = subprocess.Popen([program, *arguments])
        if held:
            time.sleep(held[1])
    finally:
        if held:
            os.kill(held[0], signal.SIGCONT)

    def ours(window):
        try:
            pid = window.get_full_property(pid_atom, X.AnyPropertyType)
        except error.XError:  # others' windows come and go
            return False
        return pid is not None and pid.value[0] == process.pid

    # Where each child of the root is, from the events since before the
    # program started.
    places, moves = {}, []
    window = frame = mapped = None
    give_up = time.monotonic() + 20
    while time.monotonic() < (mapped + seconds if mapped else give_up):
        select.select([screen], [], [], 0.01)
        while screen.pending_events():
            event, now = screen.next_event(), time.monotonic()
            if event.type in (X.CreateNotify, X.ReparentNotify) and event.parent.id == root:
                places[event.window.id] = (event.x, event.y)
            elif event.type == X.ReparentNotify and window is None and ours(event.window):
                window = event.window.id
            elif event.type == X.ConfigureNotify and event.event.id == root:
                places[event.window.id] = (event.x, event.y)
                if event.window.id == frame and mapped and places[frame] != moves[-1][1]:
                    moves.append((now - mapped, places[frame]))
            elif event.type == X.MapNotify and event.event.id == root:
                if window is None and ours(event.window):  # a window manager that does not reparent
                    window = event.window.id
                if frame is None and window is not None and top_level(window) == event.window.id:
                    frame = event.window.id
                if event.window.id == frame and not mapped:
                    mapped = now
                    moves.append((0.0, places.get(frame)))
    screen.close()
    if not mapped:
        process.kill()
        process.wait()
        raise TimeoutError(f"{program} showed no window")
    return process, str(window), moves

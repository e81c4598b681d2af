"""Fretla on a private desktop, seen from outside: through the X server
(python-xlib) and window manager, and over the accessibility bus as a screen
reader sees it. A window is named by its id as text (decimal); every
function here takes that or the number. started() is the one way a test
starts a program and ends it."""

import contextlib
import os
import re
import select
import signal
import socket
import subprocess
import time
import types

import pyatspi
from Xlib import XK, X, Xatom, display, error
from Xlib.ext import xtest

from tally import check
from typed_facts import FRETS, OPEN_NAMES, POSITIONS, QUIT, STRINGS, TUNINGS, place, said

# How long a program may take to show its window, or to end when asked.
START_SECONDS = 20
END_SECONDS = 10


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def wait_for(predicate, what, seconds=10.0):
    """The predicate's first true value, asked every little while until the
    deadline. An X server that closes the tests' connection meanwhile (GNOME
    Shell stopping its XWayland while no X11 window is left, before the
    program's window is there) is connected to again."""
    global _connection
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except (error.ConnectionClosedError, TypeError) as broken:
            # python-xlib says TypeError of a connection that closes as it is made or used
            if isinstance(broken, TypeError) and _connection is not None and not _closed(_connection):
                raise
            _connection, value = None, None
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


def luminance(rgb):
    """WCAG 2 relative luminance of an sRGB colour."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def photograph(window):
    """The window's pixels, as the X server has them, as rows of (r, g, b), read from a binary PPM."""
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, offset = [], 0
    while len(fields) < 4:  # magic, width, height, maximum
        end = offset
        while ppm[end] not in b" \t\n":
            end += 1
        fields.append(ppm[offset:end])
        offset = end + 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    data = ppm[offset:]
    return [[tuple(data[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)] for y in range(height)]


_connection = None


def x():
    """The tests' one connection for reading the X server's state; made
    anew where the server has closed it (GNOME Shell stops its XWayland
    while no X11 window is left)."""
    global _connection
    if _connection is not None and _closed(_connection):
        _connection = None
    if _connection is None:
        _connection = display.Display()
    return _connection


def _closed(connection):
    link = connection.display.socket
    if connection.display.socket_error is not None:
        return True
    if not select.select([link], [], [], 0)[0]:
        return False
    try:  # readable with nothing to read: the server has closed its end
        return link.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


def root():
    return x().screen().root


def x_window(window):
    """The window by its id, as a number or as text, or python-xlib's own."""
    return x().create_resource_object("window", window.id if hasattr(window, "id") else int(window))


def atom(name):
    return x().intern_atom(name)


def property_value(window, name):
    """The property's values (a list, or text for strings), None where it is not set."""
    found = x_window(window).get_full_property(atom(name), X.AnyPropertyType)
    if found is None:
        return None
    if found.format == 8:
        return found.value.decode() if isinstance(found.value, bytes) else found.value
    if found.property_type == Xatom.ATOM:
        return [x().get_atom_name(a) for a in found.value]
    return list(found.value)


def remove_property(window, name):
    x_window(window).delete_property(atom(name))
    x().sync()


def title_of(window):
    return property_value(window, "_NET_WM_NAME")


def wm_class(window):
    """The instance and the class that WM_CLASS names."""
    return x_window(window).get_wm_class()


def allowed_actions(window):
    """The _NET_WM_ALLOWED_ACTIONS that the window manager set, None where it sets none."""
    return property_value(window, "_NET_WM_ALLOWED_ACTIONS")


def normal_hints(window):
    return x_window(window).get_wm_normal_hints()


def icon_sizes(window):
    """The width and height of each picture in _NET_WM_ICON."""
    values, sizes = property_value(window, "_NET_WM_ICON") or [], []
    while len(values) >= 2:
        width, height = values[0], values[1]
        sizes.append((width, height))
        values = values[2 + width * height:]
    return sizes


def geometry(window):
    """Left and top on the screen, width and height, of the window without its X border."""
    target = x_window(window)
    size = target.get_geometry()
    place = target.translate_coords(root(), 0, 0)
    return -place.x, -place.y, size.width, size.height


def told_frame(window):
    """The _NET_FRAME_EXTENTS values as set, None where they are not."""
    return property_value(window, "_NET_FRAME_EXTENTS")


def frame_extents(window):
    """Left, right, top and bottom; all 0 where no window manager framed the window."""
    told = told_frame(window)
    return tuple(told) if told and len(told) == 4 else (0, 0, 0, 0)


def screen_size():
    screen = x().screen()
    return screen.width_in_pixels, screen.height_in_pixels


def top_level(window):
    """The window's frame: the child of the root that holds it, the window
    itself where the window manager does not reparent."""
    current = x_window(window)
    while True:
        tree = current.query_tree()
        if tree.parent.id == tree.root.id:
            return current.id
        current = tree.parent


def outer_geometry(window):
    """Left, top, width and height of everything the window manager drew
    around the window and the window: by _NET_FRAME_EXTENTS where the window
    manager sets it (its frame window may hold invisible resize borders),
    else by the frame window, X border included."""
    x0, y0, width, height = geometry(window)
    if told_frame(window) is not None:
        left, right, top, bottom = frame_extents(window)
        return x0 - left, y0 - top, width + left + right, height + top + bottom
    frame = x_window(top_level(window))
    size = frame.get_geometry()
    return size.x, size.y, size.width + 2 * size.border_width, size.height + 2 * size.border_width


def active_window():
    """The window that the window manager says is active, None where it says none."""
    active = property_value(root(), "_NET_ACTIVE_WINDOW")
    return active[0] if active else None


NORMAL_STATE = 1


def wait_until_managed(window):
    """Until the window manager has taken the window in (ICCCM's WM_STATE:
    normal); what it is asked of the window before that it may not hear."""
    wait_for(lambda: (property_value(window, "WM_STATE") or [None])[0] == NORMAL_STATE,
             "the window manager to manage the window")


def move_pointer(x0, y0):
    """Moves the pointer as a user's mouse does, there once this returns."""
    root().warp_pointer(x0, y0)
    x().sync()


LEFT_BUTTON = 1


def click(x0, y0):
    """Clicks the left button there, as a user's mouse does (XTEST)."""
    move_pointer(x0, y0)
    xtest.fake_input(x(), X.ButtonPress, LEFT_BUTTON)
    xtest.fake_input(x(), X.ButtonRelease, LEFT_BUTTON)
    x().sync()


# The modifiers in a chord ("alt+F4") by the keys that hold them.
MODIFIER_KEYS = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L", "super": "Super_L"}


def keycode(name):
    """The key that types the keysym name (or holds the modifier) unshifted,
    by the server's keyboard mapping as it is now."""
    keysym = XK.string_to_keysym(MODIFIER_KEYS.get(name, name))
    first = x().display.info.min_keycode
    mapping = x().get_keyboard_mapping(first, x().display.info.max_keycode - first + 1)
    for offset, keysyms in enumerate(mapping):
        if keysym != X.NoSymbol and keysyms[0] == keysym:
            return first + offset
    raise LookupError(f"no key types {name}")


def type_keys(*keys):
    """Types each key by its keysym name, or each chord of them joined by
    "+" ("alt+shift+c"), as a user's keyboard does (XTEST): a chord's keys
    pressed in order and let go in reverse. The focused window has them
    from the server once this returns."""
    for key in keys:
        codes = [keycode(name) for name in key.split("+")]
        for code in codes:
            xtest.fake_input(x(), X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(x(), X.KeyRelease, code)
        x().sync()


def focus_window(window):
    """Gives the window the keyboard focus, as a window manager does, there
    once this returns."""
    x_window(window).set_input_focus(X.RevertToParent, X.CurrentTime)
    # The focus comes as a number where it is none or the pointer's root.
    focused = lambda: getattr(x().get_input_focus().focus, "id", None) == int(window)
    wait_for(focused, "the window to have the keyboard focus")


def close_window(window):
    """Asks the window manager to close the window (_NET_CLOSE_WINDOW), as its close box does."""
    send_to_root(window, "_NET_CLOSE_WINDOW", [X.CurrentTime])


STATE_REMOVE, STATE_ADD = 0, 1
ICONIC_STATE = 3


def change_state(window, add, *states):
    """Asks the window manager to add or remove one or two of the window's
    _NET_WM_STATE_ states (EWMH), as wmctrl -b does."""
    send_to_root(window, "_NET_WM_STATE",
                 [STATE_ADD if add else STATE_REMOVE, *(atom(f"_NET_WM_STATE_{state.upper()}") for state in states)])


# Who asks the window manager (EWMH's source indication): a client that
# does not say, or a pager, which acts for the user.
UNSAID_SOURCE, PAGER_SOURCE = 0, 2


def activate(window, source=UNSAID_SOURCE):
    """Asks the window manager to make the window active (EWMH), as wmctrl
    -a does; asked by a pager, as the user, where no rule against focus
    stealing holds."""
    send_to_root(window, "_NET_ACTIVE_WINDOW", [source, X.CurrentTime])


def make_active(window):
    """Makes the window active as a user does from a pager or task bar, and
    waits until the window manager says it is."""
    activate(window, PAGER_SOURCE)
    wait_for(lambda: active_window() == int(window), "the window manager to make the window active")


def minimise(window):
    """Asks the window manager to iconify the window (ICCCM's WM_CHANGE_STATE), as XIconifyWindow does."""
    send_to_root(window, "WM_CHANGE_STATE", [ICONIC_STATE])


def send_to_root(window, message, values):
    """A client message about the window to the window manager (EWMH)."""
    from Xlib.protocol import event
    data = (values + [0] * 5)[:5]
    root().send_event(event.ClientMessage(window=x_window(window), client_type=atom(message), data=(32, data)),
                    event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    x().flush()


def _windows_of(pid):
    """The viewable windows whose _NET_WM_PID is pid, below the root."""
    pid_atom, found = atom("_NET_WM_PID"), []
    pending = list(root().query_tree().children)
    while pending:
        window = pending.pop()
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            owner = window.get_full_property(pid_atom, Xatom.CARDINAL)
            if owner is not None and owner.value[0] == pid:
                found.append(window)
            else:
                pending.extend(window.query_tree().children)
        except error.XError:  # others' windows come and go
            continue
    return found


def window_of(pid):
    """The id of the program's main window where it is viewable, else None."""
    for window in _windows_of(pid):
        name = property_value(window, "_NET_WM_NAME")
        if name and name.startswith("Fretla"):
            return str(window.id)
    return None


def accessible_app(pid):
    def search():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid and app.childCount:
                return app
        return None
    return wait_for(search, "Fretla on the accessibility bus")


class Started:
    """A program that started() runs, seen from outside: its process, what
    was asked of its start, and Fretla as a screen reader sees it.

    window: its X window's id once it is mapped; None where it was not
    looked for (not on X11).
    mapped_after: with timed, the seconds from the spawn until the window
    was viewable, as the X server tells it; else None.
    frame_places: with follow, where the frame's top left (X border
    included) was at the map and after each move since, each as (seconds
    since the map, (x, y)); else None.
    seen: with follow, when after the map the program first drew into its
    window (.drawn), the window manager last told its frame (by
    _NET_FRAME_EXTENTS, or by framing the window, .told) and mapped the
    window itself in it, which it may do well after it maps the frame
    (.shown), each None where it did not within the while; and how long
    the frame took from the spawn to its map (.start); else None.
    The accessible frame, neck and menu bar are found on the accessibility
    bus when first used."""

    def __init__(self, process):
        self.process = process
        self.window = self.mapped_after = self.frame_places = self.seen = None
        self.closed_by = None
        self._frame = None

    def find_on_accessibility_bus(self):
        """The program's accessible frame, waited for the first time."""
        if self._frame is None:
            self._frame = accessible_app(self.process.pid)[0]
        return self._frame

    @property
    def frame(self):
        return self.find_on_accessibility_bus()

    @property
    def neck(self):
        return next(c for c in self.frame if c.name == "ネック")

    @property
    def menu_bar(self):
        return next(c for c in self.frame if c.getRoleName() == "menu bar")

    def item(self, caption):
        for menu in self.menu_bar:
            for popup in menu:
                for item in popup:
                    if item.name == said(caption):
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

    def tunings_checked(self):
        return [caption for caption in TUNINGS if self.checked(caption)]

    # The 78 cells come first among the neck's texts, string by string,
    # positions 0 to 12; the twelve fret numbers follow.
    def cell(self, string, position):
        """The letter a cell shows, as a screen reader hears it: its name is
        the letter, if any, then its place."""
        name = self.neck[(string - 1) * len(POSITIONS) + position].name
        return name.removesuffix(place(string, position)).strip().replace(" シャープ", "#")

    def cells(self):
        return [[self.cell(s, p) for p in POSITIONS] for s in STRINGS]

    def open_names(self):
        return [self.cell(s, 0) for s in STRINGS]

    def frets_empty(self):
        return all(self.cell(s, p) == "" for s in STRINGS for p in FRETS)

    def marks(self, letter):
        """The frets, string by string, that show letter."""
        return [[p for p in FRETS if self.cell(s, p) == letter] for s in STRINGS]

    def settle(self, predicate, seconds=3):
        """Waits a while for the window to answer; the caller checks what it shows."""
        try:
            wait_for(predicate, "the window to answer", seconds)
        except TimeoutError:
            pass

    def closing(self, how):
        """Says that the test itself asks the program to end, and how."""
        self.closed_by = how

    def exit_status(self, seconds=END_SECONDS):
        """The program's exit status once it ends by itself; killed if it
        does not within the seconds, and then None."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def marks(fretla, letter):
    return fretla.marks(letter)


def in_tuning(fretla, tuning):
    """Whether the window shows the tuning: checked alone, with its names."""
    return fretla.tunings_checked() == [tuning] and fretla.open_names() == OPEN_NAMES[tuning]


class NotMapped(TimeoutError):
    """The program made its top-level window, and it was never mapped."""


class EndedEarly(RuntimeError):
    """The program ended before its window showed."""

    def __init__(self, program, status):
        super().__init__(f"{program} ended with status {status} before its window showed")
        self.status = status


@contextlib.contextmanager
def started(program, *arguments, env=None, stdin=None, stdout=None, stderr=None, cwd=None, new_session=False,
            preexec_fn=None, on_x11=None, timed=False, follow=None, held=None, quit=False, what=""):
    """The one way the tests start a program (Fretla, or the benchmark's
    bare Qt window to compare with): yields it as a Started once its window
    is mapped (on X11: on_x11 unless told, where DISPLAY is set), and ends
    it by its process id when the block is left, asked first (SIGTERM),
    killed if it has not ended within END_SECONDS.

    timed: the window is waited for by the X server's events, heard from
    before the spawn, and .mapped_after says when it was mapped.
    follow: seconds; the frame is followed from outside from before the
    spawn until that long after it first shows (.frame_places, .seen).
    held: (process id, seconds) of a window manager held still (SIGSTOP)
    from just before the spawn for that long.
    quit: the program is on the accessibility bus before the block runs,
    and after it, unless the test ended it itself (Started.closing), is
    ended by its own 終了; either way it must end with status 0 (what: a
    prefix for that check's message).
    new_session: in a session (and process group) of its own; preexec_fn:
    run in the child before the program, as subprocess.Popen runs it.
    Raises EndedEarly where the program ends before its window showed,
    NotMapped or TimeoutError where the window is not mapped in time."""
    if on_x11 is None:
        on_x11 = "DISPLAY" in (env if env is not None else os.environ)
    watch = Watch() if timed or follow is not None else None
    if held:
        os.kill(held[0], signal.SIGSTOP)
    try:
        launched = time.monotonic()
        process = subprocess.Popen([program, *arguments], env=env, stdin=stdin, stdout=stdout, stderr=stderr, cwd=cwd,
                                   text=True, start_new_session=new_session, preexec_fn=preexec_fn)
        if held:
            time.sleep(held[1])  # named: the window manager is held still this long
    except BaseException:
        if watch is not None:
            watch.close()
        raise
    finally:
        if held:
            os.kill(held[0], signal.SIGCONT)
    running = Started(process)
    try:
        if watch is not None:
            try:
                if follow is not None:
                    watch.follow_frame(running, program, launched, follow)
                else:
                    watch.time_map(running, program, launched)
            finally:
                watch.close()
        elif on_x11:
            shown = wait_for(lambda: window_of(process.pid) or process.poll() is not None, "the window to be mapped",
                             START_SECONDS)
            if shown is True:
                raise EndedEarly(program, process.returncode)
            running.window = shown
        if quit:
            running.find_on_accessibility_bus()
        yield running
        if quit:
            if running.closed_by is None and process.poll() is None:
                running.press(QUIT)
                running.closing(QUIT)
            status = running.exit_status()
            check(status == 0, f"{what}{running.closed_by or 'by itself'} ends the program with status 0, "
                  f"not {status}")
    finally:
        if process.poll() is None:
            process.terminate()
            running.exit_status()


def cpu_seconds(pid):
    """The CPU time that a running process has had, all its threads, to
    the nanosecond (schedstat)."""
    tasks = f"/proc/{pid}/task"
    total = 0
    for task in os.listdir(tasks):
        with open(f"{tasks}/{task}/schedstat") as numbers:
            total += int(numbers.read().split()[0])
    return total / 1e9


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


class Watch:
    """A connection of its own that hears of every child of the root made,
    mapped, moved or reparented, from before the program it watches starts."""

    def __init__(self):
        self.screen = display.Display()
        # Requests about others' windows, which come and go, may fail.
        self.screen.set_error_handler(lambda *_: None)
        self.root = self.screen.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.pid_atom = self.screen.intern_atom("_NET_WM_PID")
        self.extents_atom = self.screen.intern_atom("_NET_FRAME_EXTENTS")
        self.screen.damage_query_version()
        self.screen.sync()

    def events(self, deadline):
        """Each event with the time it was read, until the monotonic time
        that deadline() gives."""
        while time.monotonic() < deadline():
            select.select([self.screen], [], [], 0.01)
            while self.screen.pending_events():
                yield self.screen.next_event(), time.monotonic()

    def owner(self, window):
        """The process that the window says it belongs to, None where it says none (or is gone)."""
        try:
            pid = window.get_full_property(self.pid_atom, Xatom.CARDINAL)
        except error.XError:
            return None
        return pid.value[0] if pid is not None else None

    def viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except error.XError:
            return False

    def close(self):
        self.screen.close()

    def time_map(self, started, program, launched):
        """Until the program's top-level window is viewable: each window made
        on the root is listened to from when it is made; one mapped before
        that (a loaded machine) is found viewable then, one mapped after by
        the event. Sets the window and the seconds from the spawn to the map."""
        ignore = error.CatchError(error.BadWindow)  # windows that others make and soon destroy
        process, created = started.process, []
        for event, now in self.events(lambda: launched + START_SECONDS):
            if event.type == X.CreateNotify and event.parent == self.root:
                event.window.change_attributes(event_mask=X.StructureNotifyMask, onerror=ignore)
                self.screen.sync()
                created.append(event.window)
            elif event.type != X.MapNotify:
                continue
            # A map of the window itself or of the frame around it, or one
            # that came before the window was listened to.
            for window in created:
                if self.owner(window) == process.pid and self.viewable(window):
                    started.window, started.mapped_after = str(window.id), now - launched
                    return
        made = [hex(window.id) for window in created if self.owner(window) == process.pid]
        if made:
            raise NotMapped(f"{program} made its window {', '.join(made)}, never mapped in {START_SECONDS} s")
        raise TimeoutError(f"{program} made no window in {START_SECONDS} s")

    def follow_frame(self, started, program, launched, seconds):
        """Follows the program's frame from the spawn until the seconds after
        it first shows; sets the window, the frame's places and what was seen."""
        from Xlib.ext import damage

        root, process = self.root.id, started.process
        damage_event = self.screen.extension_event.DamageNotify
        # Where each child of the root is, from the events since before the
        # program started; and when each was first drawn into and last told
        # its frame: every window made on the root is watched from when it
        # is made, before it can be mapped and drawn.
        places, moves, drawing, told, shown = {}, [], {}, {}, {}
        window = frame = mapped = None
        until = launched + START_SECONDS
        for event, now in self.events(lambda: until):
            if event.type == damage_event:
                drawing.setdefault(event.drawable.id, now)
            elif event.type == X.PropertyNotify and event.atom == self.extents_atom:
                told[event.window.id] = now
            elif event.type in (X.CreateNotify, X.ReparentNotify) and event.parent.id == root:
                places[event.window.id] = (event.x, event.y)
                if event.type == X.CreateNotify:
                    event.window.damage_create(damage.DamageReportNonEmpty)
                    event.window.change_attributes(event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
            elif event.type == X.ReparentNotify and (window == event.window.id or (
                    window is None and self.owner(event.window) == process.pid)):
                window = event.window.id
                told[window] = now  # framed: the frame is there to be read
            elif event.type == X.ConfigureNotify and event.event.id == root:
                places[event.window.id] = (event.x, event.y)
                if event.window.id == frame and mapped and places[frame] != moves[-1][1]:
                    moves.append((now - mapped, places[frame]))
            elif event.type == X.MapNotify and event.event.id == event.window.id:  # mapped itself, in its frame or not
                shown.setdefault(event.window.id, now)
            elif event.type == X.MapNotify and event.event.id == root:
                if window is None and self.owner(event.window) == process.pid:  # a window manager that does not reparent
                    window = event.window.id
                if frame is None and window is not None and top_level(window) == event.window.id:
                    frame = event.window.id
                if event.window.id == frame and not mapped:
                    mapped = now
                    moves.append((0.0, places.get(frame)))
                    until = mapped + seconds
        if not mapped:
            raise TimeoutError(f"{program} showed no window")
        since_map = lambda times: times[window] - mapped if window in times else None
        started.window, started.frame_places = str(window), moves
        started.seen = types.SimpleNamespace(drawn=since_map(drawing), told=since_map(told), shown=since_map(shown),
                                             start=mapped - launched)


NORTH_WEST, FROM_A_PAGER, MOVE_X, MOVE_Y = 1, PAGER_SOURCE << 12, 1 << 8, 1 << 9


def move_answered_in(window, seconds=START_SECONDS):
    """How long the window manager takes, as busy as it is now, to carry
    out a move of the window's frame asked of it (_NET_MOVERESIZE_WINDOW,
    by the outer frame's top left): one pixel right, then back. None where
    it does not within the seconds."""
    watch = Watch()
    frame = x_window(top_level(window))
    left, top, _, _ = outer_geometry(window)

    def moved_to(there):
        start = frame.get_geometry().x
        asked = time.monotonic()
        send_to_root(window, "_NET_MOVERESIZE_WINDOW", [NORTH_WEST | FROM_A_PAGER | MOVE_X | MOVE_Y, there, top])
        for event, now in watch.events(lambda: asked + seconds):
            if event.type == X.ConfigureNotify and event.window.id == frame.id and event.x != start:
                return now - asked
        return None
    try:
        answered = moved_to(left + 1)
        if answered is not None:
            moved_to(left)
        return answered
    finally:
        watch.close()

"""What the private-desktop runners ask of their X server, through python-xlib:

    x_session.py mark TEXT          names the server by a root property that
                                    only this session knows, to tell that a
                                    connection reached this server
    x_session.py resources TEXT     sets the resource database (RESOURCE_MANAGER)
    x_session.py monitors LAYOUT    splits the screen into RandR monitors, as
                                    xrandr --setmonitor does: LAYOUT is
                                    WxH+X+Y,... with * before the primary one;
                                    the first takes the screen's output
    x_session.py window-manager PID [--redirect]
                                    waits until the window manager PID manages
                                    the screen: once it names its check window
                                    on the root (EWMH), or with --redirect (a
                                    window manager that knows no EWMH) once it
                                    redirects the root's children to itself

Exits 1, saying why, where it cannot.
"""

import os
import re
import select
import sys
import time

from Xlib import X, Xatom, display, error
from Xlib.ext import randr
from Xlib.protocol import rq

MARK = "FRETLA_SESSION"
# A window manager starts within this long, on a loaded machine too.
START_SECONDS = 20


def set_text(screen, name, text):
    root = screen.screen().root
    root.change_property(screen.intern_atom(name), Xatom.STRING, 8, text.encode())
    screen.sync()


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def managed(screen, redirect):
    root = screen.screen().root
    if redirect:
        return bool(root.get_attributes().all_event_masks & X.SubstructureRedirectMask)
    check = root.get_full_property(screen.intern_atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW)
    if check is None or not check.value:
        return False
    try:  # the check window is there, not one left by a window manager gone
        screen.create_resource_object("window", check.value[0]).get_geometry()
    except error.XError:
        return False
    return True


def wait_for_window_manager(screen, pid, redirect):
    """Each change of a root property wakes the wait; a redirect sets none,
    so it is looked at every little while too."""
    screen.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        if managed(screen, redirect):
            return True
        if not alive(pid):
            sys.exit("the window manager ended")
        select.select([screen], [], [], 0.05)
        while screen.pending_events():
            screen.next_event()
    sys.exit(f"the window manager did not start within {START_SECONDS} s")


class SetMonitor(rq.Request):
    """RandR 1.5's SetMonitor, its monitor given field by field (python-xlib
    0.33 cannot send the one it has)."""
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(43), rq.RequestLength(), rq.Window("window"),
                         rq.Card32("name"), rq.Bool("primary"), rq.Bool("automatic"), rq.LengthOf("outputs", 2),
                         rq.Int16("x"), rq.Int16("y"), rq.Card16("width"), rq.Card16("height"),
                         rq.Card32("width_in_millimeters"), rq.Card32("height_in_millimeters"),
                         rq.List("outputs", rq.Card32Obj))


MONITOR = re.compile(r"(\*?)(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$")
# A monitor's size in millimetres, at 96 dpi.
MILLIMETRES_PER_PIXEL = 25.4 / 96


def set_monitors(screen, layout):
    root = screen.screen().root
    outputs = root.xrandr_get_screen_resources().outputs
    for number, monitor in enumerate(layout.split(",")):
        found = MONITOR.match(monitor)
        if not found:
            sys.exit(f"x_session.py: no monitor {monitor!r}")
        primary, width, height, x, y = found.group(1) == "*", *map(int, found.groups()[1:])
        SetMonitor(display=screen.display, opcode=screen.display.get_extension_major(randr.extname), window=root,
                   name=screen.intern_atom(f"FRETLA-{number + 1}"), primary=primary, automatic=False, x=x, y=y,
                   width=width, height=height, width_in_millimeters=round(width * MILLIMETRES_PER_PIXEL),
                   height_in_millimeters=round(height * MILLIMETRES_PER_PIXEL),
                   outputs=outputs[:1] if number == 0 else [])
    screen.sync()


def main():
    command, argument = sys.argv[1], sys.argv[2]
    screen = display.Display()
    if command == "mark":
        set_text(screen, MARK, argument)
    elif command == "resources":
        set_text(screen, "RESOURCE_MANAGER", argument)
    elif command == "monitors":
        set_monitors(screen, argument)
    elif command == "window-manager":
        wait_for_window_manager(screen, int(argument), "--redirect" in sys.argv[3:])
    else:
        sys.exit(f"x_session.py: no command {command}")


if __name__ == "__main__":
    main()

"""What the private-desktop runners ask of their X server, through python-xlib:

    x_session.py mark TEXT          names the server by a root property that
                                    only this session knows, to tell that a
                                    connection reached this server
    x_session.py resources TEXT     sets the resource database (RESOURCE_MANAGER)
    x_session.py window-manager PID [--redirect]
                                    waits until the window manager PID manages
                                    the screen: once it names its check window
                                    on the root (EWMH), or with --redirect (a
                                    window manager that knows no EWMH) once it
                                    redirects the root's children to itself

Exits 1, saying why, where it cannot.
"""

import os
import select
import sys
import time

from Xlib import X, Xatom, display, error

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


def main():
    command, argument = sys.argv[1], sys.argv[2]
    screen = display.Display()
    if command == "mark":
        set_text(screen, MARK, argument)
    elif command == "resources":
        set_text(screen, "RESOURCE_MANAGER", argument)
    elif command == "window-manager":
        wait_for_window_manager(screen, int(argument), "--redirect" in sys.argv[3:])
    else:
        sys.exit(f"x_session.py: no command {command}")


if __name__ == "__main__":
    main()

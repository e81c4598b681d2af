"""A window manager that tells absurd frames, or frames its windows oddly.

    fake_window_manager.py CASE     (one of CASES or FRAMED)

Under a case of CASES it says that it supports _NET_REQUEST_FRAME_EXTENTS
and answers it, and every map, with the _NET_FRAME_EXTENTS of the case. It
draws no frame: windows are mapped where they ask to be, and their requests
passed on as they come.

Under a case of FRAMED it puts each window it maps into a frame window of
its own: one that fits the window and EXTENTS, told as _NET_FRAME_EXTENTS
before the map as after, or one of an absurd size and no extents, or
(framed_late) one that fits the window alone at the map, where the window
asked to be, and is grown around it by EXTENTS and told only a moment
later, as where a frame is drawn by a client of the window manager's own. It maps
the frame at a place of its own, whatever the window asked for, and then
takes its time over every request (slow), or stops itself with SIGSTOP
until the test lets it go on (stopped). A window that asks to move is moved
as ICCCM's static gravity has it: its client area where asked.

It says that it is ready by naming its check window on the root.
"""

import os
import signal
import sys
import time

from Xlib import X, Xatom, display, error
from Xlib.protocol import event as protocol_event

# Left, right, top, bottom as the 32-bit CARDINALs sent, or another format
# or count of values.
NEGATIVE_1000 = (1 << 32) - 1000
CASES = {
    "largest": (32, [0x7FFFFFFF] * 4),
    "smallest": (32, [0x80000000] * 4),
    "top_minus_1000": (32, [4, 4, NEGATIVE_1000, 4]),
    "top_5000": (32, [4, 4, 5000, 4]),
    "format_16": (16, [4, 4, 24, 4]),
    "three_values": (32, [4, 4, 24]),
    "five_values": (32, [4, 4, 24, 4, 0]),
}

# A frame of plausible sides, as most window managers draw one.
EXTENTS = (4, 4, 24, 4)
# Where the slow and the stopped one map the frame: its top left, far from
# the centre of any screen the tests use.
OFF_CENTRE = (10, 10)
# Where an absurd frame goes, and where the window sits in it.
ABSURD_AT, ABSURD_CLIENT_AT = (0, 0), (0, 20)
# Slower than a busy window manager, for every request after the map.
SLOW_SECONDS = 0.45
# How long the one that frames late shows a window bare before it frames it.
LATE_SECONDS = 0.3
# case: the frame's size ("fit": the window and EXTENTS; "late": none at
# the map, as "fit" a moment after), how long each request takes after the
# map, and whether it stops after the map
FRAMED = {
    "slow": ("fit", SLOW_SECONDS, False),
    "framed_late": ("late", 0, False),
    "stopped": ("fit", 0, True),
    "frame_65535": ((65535, 65535), 0, False),
    "frame_1x1": ((1, 1), 0, False),
}


def main():
    case = sys.argv[1]
    screen = display.Display()
    root = screen.screen().root
    atom = screen.intern_atom
    request, extents = atom("_NET_REQUEST_FRAME_EXTENTS"), atom("_NET_FRAME_EXTENTS")
    root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    screen.sync()
    ignore = lambda *_: None

    if case in CASES:
        frame_format, frame = CASES[case]
        frame_size, delay, stops = None, 0, False
    else:
        frame_size, delay, stops = FRAMED[case]
        frame_format, frame = (32, list(EXTENTS)) if frame_size in ("fit", "late") else (None, None)

    def tell_frame(window):
        if frame is not None:
            window.change_property(extents, Xatom.CARDINAL, frame_format, frame, onerror=ignore)

    frames = {}  # window id: (frame window, the window's place in it)

    def map_framed(window):
        client = window.get_geometry()
        if frame_size == "late":  # bare where it asked to be, then framed around it, and told
            left, right, top, bottom = EXTENTS
            outer = root.create_window(client.x, client.y, client.width, client.height, 0, X.CopyFromParent,
                                       event_mask=X.SubstructureRedirectMask)
            window.reparent(outer, 0, 0)
            frames[window.id] = (outer, (0, 0))
            window.map()
            outer.map()
            screen.sync()
            time.sleep(LATE_SECONDS)
            outer.configure(x=client.x - left, y=client.y - top, width=client.width + left + right,
                            height=client.height + top + bottom)
            window.configure(x=left, y=top)
            frames[window.id] = (outer, (left, top))
            tell_frame(window)
            return
        if frame_size == "fit":
            left, right, top, bottom = EXTENTS
            at, inside, size = OFF_CENTRE, (left, top), (client.width + left + right, client.height + top + bottom)
        else:
            at, inside, size = ABSURD_AT, ABSURD_CLIENT_AT, frame_size
        outer = root.create_window(*at, *size, 0, X.CopyFromParent, event_mask=X.SubstructureRedirectMask)
        window.reparent(outer, *inside)
        frames[window.id] = (outer, inside)
        window.map()
        outer.map()
        tell_frame(window)

    def configure(event):
        asked = {name: getattr(event, name) for name, flag in
                 (("x", X.CWX), ("y", X.CWY), ("width", X.CWWidth), ("height", X.CWHeight),
                  ("border_width", X.CWBorderWidth)) if event.value_mask & flag}
        if event.window.id not in frames:
            event.window.configure(onerror=ignore, **asked)
            return
        outer, (left, top) = frames[event.window.id]
        if "x" in asked or "y" in asked:  # static gravity: the client area where asked
            place = outer.get_geometry()
            outer.configure(x=asked.get("x", place.x + left) - left, y=asked.get("y", place.y + top) - top,
                            onerror=ignore)
        client = event.window.get_geometry()
        place = outer.get_geometry()
        # ICCCM: a window moved by its window manager is told where it is.
        event.window.send_event(protocol_event.ConfigureNotify(
            event=event.window, window=event.window, above_sibling=X.NONE, x=place.x + left, y=place.y + top,
            width=client.width, height=client.height, border_width=0, override=False), X.StructureNotifyMask)

    check = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
    check.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, b"fake")
    check.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [request, extents])
    root.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    screen.flush()
    mapped = False
    while True:
        event = screen.next_event()
        if mapped and delay and event.type in (X.MapRequest, X.ConfigureRequest, X.ClientMessage):
            time.sleep(delay)
        if event.type == X.ClientMessage and event.client_type == request and frame_size != "late":
            tell_frame(event.window)
        elif event.type == X.MapRequest:
            if frame_size is None:
                tell_frame(event.window)
                event.window.map()
            else:
                map_framed(event.window)
                mapped = True
                if stops:
                    screen.sync()
                    os.kill(os.getpid(), signal.SIGSTOP)
        elif event.type == X.ConfigureRequest:
            try:
                configure(event)
            except error.BadWindow:
                pass  # gone by now
        screen.flush()


if __name__ == "__main__":
    main()

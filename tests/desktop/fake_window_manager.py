"""A window manager that tells absurd frames: it says it supports
_NET_REQUEST_FRAME_EXTENTS and answers it, and every map, with the
_NET_FRAME_EXTENTS of one case. It draws no frame: windows are mapped
where they ask to be, and their requests passed on as they come.

    fake_window_manager.py CASE     (one of CASES)

It says that it is ready by naming its check window on the root.
"""

import sys

from Xlib import X, Xatom, display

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


def main():
    frame_format, frame = CASES[sys.argv[1]]
    screen = display.Display()
    root = screen.screen().root
    atom = screen.intern_atom
    request, extents = atom("_NET_REQUEST_FRAME_EXTENTS"), atom("_NET_FRAME_EXTENTS")
    root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    screen.sync()

    def tell_frame(window):
        window.change_property(extents, Xatom.CARDINAL, frame_format, frame, onerror=lambda *_: None)

    check = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
    check.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, b"fake")
    check.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [request, extents])
    root.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    screen.flush()
    while True:
        event = screen.next_event()
        if event.type == X.ClientMessage and event.client_type == request:
            tell_frame(event.window)
        elif event.type == X.MapRequest:
            tell_frame(event.window)
            event.window.map()
        elif event.type == X.ConfigureRequest:
            asked = {name: getattr(event, name) for name, flag in
                     (("x", X.CWX), ("y", X.CWY), ("width", X.CWWidth), ("height", X.CWHeight),
                      ("border_width", X.CWBorderWidth)) if event.value_mask & flag}
            event.window.configure(onerror=lambda *_: None, **asked)
        screen.flush()


if __name__ == "__main__":
    main()

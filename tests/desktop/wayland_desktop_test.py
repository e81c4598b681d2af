"""Fretla on the Wayland desktops that users run, checked from outside.

Run inside tests/desktop/with_wayland --compositor NAME (mutter, gnome-shell,
sway, kwin, kwin-xwayland):
    wayland_desktop_test.py FRETLA
GNOME (mutter, GNOME Shell) offers its Wayland clients neither a title bar
of its own nor a say in where they go, but frames and places its XWayland
clients: Fretla must come up there on X11, framed by the compositor with
minimise and close and no maximise, centred by its outer frame. Sway and
KWin draw title bars for their Wayland clients: Fretla must stay a native
client and leave its title bar to them. Wherever the compositor's output can
be read, the neck must be there whole after each thing a compositor may do
to a window, and the window as large and where it was.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

from fretla_desktop import (Fretla, exit_status, frame_extents, geometry, gl_loaded, property_of, run, screen_size,
                            wait_for)
from tally import check, run_tests

FRETLA = sys.argv[1]
COMPOSITOR = os.environ["FRETLA_COMPOSITOR"]
# KDE under XWayland is where users ask for X11 (Fretla itself takes KWin's
# native Wayland): what they ask for is what they get.
ASKED_FOR_X11 = COMPOSITOR == "kwin-xwayland"
ON_X11 = COMPOSITOR in ("mutter", "gnome-shell") or ASKED_FOR_X11
# A window manager that takes the window's gravity only some of the time
# is caught by a few runs.
PLACEMENT_RUNS = 5
NECK_COLOUR = (255, 192, 128)
# The neck is 7695 x 1455 twips, 513 x 97 logical pixels; strings, frets,
# dots and letters cover part of it.
NECK_PIXELS_AT_LEAST = 513 * 97 // 2
# Drawn at scale 2, letters and the dots' rims have detail finer than a
# logical pixel: some blocks of 2 x 2 device pixels are not of one colour
# (2.6 % of them in Fretla's window under sway). A buffer of scale 1
# stretched by the compositor has none (0 %).
FINE_DETAIL_AT_LEAST = 0.005
SWAY_OUTPUT = "*"


def sway_window(pid):
    """The window's rectangle and its title bar's, from sway's tree."""
    import json

    def walk(node):
        if node.get("pid") == pid:
            return node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found:
                return found
        return None
    node = walk(json.loads(run("swaymsg", "-t", "get_tree")))
    return (node["rect"], node["deco_rect"], node["window_rect"]) if node else None


def sway_output():
    import json
    outputs = json.loads(run("swaymsg", "-t", "get_outputs"))
    return outputs[0]["rect"], outputs[0]["scale"]


def outer_rect(fretla_window):
    """The window with its frame, in the compositor's logical pixels."""
    if ON_X11:
        x, y, width, height = geometry(fretla_window)
        left, right, top, bottom = frame_extents(fretla_window)
        return x - left, y - top, width + left + right, height + top + bottom
    # The title bar is above the rectangle, once sway has laid it out.
    rect, title, _ = sway_window(fretla_window)
    return rect["x"], rect["y"] - title["height"], rect["width"], rect["height"] + title["height"]


def inner_rect(fretla_window):
    """What the program draws, without the frame, in logical pixels."""
    if ON_X11:
        return geometry(fretla_window)
    rect, _, inner = sway_window(fretla_window)
    return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]


def screenshot():
    """The compositor's whole output as (width, height, RGB bytes), or None
    where it cannot be read."""
    with tempfile.TemporaryDirectory() as scratch:
        shot = os.path.join(scratch, "shot.png")
        if COMPOSITOR == "sway":
            run("grim", shot)
        elif COMPOSITOR == "gnome-shell":
            gnome_shell_screenshot(shot)
        else:
            return None
        size = run("identify", "-format", "%w %h", shot).split()
        rgb = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        return int(size[0]), int(size[1]), rgb


def gnome_shell_screenshot(path):
    # GNOME Shell lets only a few known names take pictures of the screen;
    # gnome-screenshot's is one, and nothing else here owns it.
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    done, _ = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                            "Screenshot", GLib.Variant("(bbs)", (False, False, path)), GLib.VariantType("(bs)"),
                            Gio.DBusCallFlags.NONE, 10000, None).unpack()
    if not done:
        raise RuntimeError("GNOME Shell took no screenshot")


class Neck:
    """What of the neck a screenshot shows inside the window."""

    def __init__(self, shot, rect, scale):
        width, _, rgb = shot
        x0, y0, w, h = (round(v * scale) for v in rect)
        pixel = lambda x, y: rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
        wood = bytes(NECK_COLOUR)
        self.wood = sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if pixel(x, y) == wood)
        # The share of scale x scale blocks, in the window's own grid, that
        # are not of one colour.
        blocks = mixed = 0
        for y in range(y0, y0 + h - scale + 1, scale):
            for x in range(x0, x0 + w - scale + 1, scale):
                first = pixel(x, y)
                blocks += 1
                mixed += any(pixel(x + i, y + j) != first for i in range(scale) for j in range(scale))
        self.fine_detail = mixed / blocks if blocks else 0.0


def neck_seen(window, scale=1):
    shot = screenshot()
    return Neck(shot, inner_rect(window), scale) if shot else None


# libwayland's protocol log: "[1234.567]  -> wl_surface@3.commit()" and
# the like, in either of its notations.
PROTOCOL_LINE = re.compile(r"^\[\s*[0-9.]+\]|^\s*(->|\{)")


def start(protocol_log=True):
    """Fretla, with libwayland's protocol log on its stderr or with its
    stderr alone."""
    protocol = tempfile.TemporaryFile(mode="w+")  # a pipe could fill up and stall the program
    env = dict(os.environ, WAYLAND_DEBUG="client") if protocol_log else dict(os.environ)
    if ASKED_FOR_X11:
        env["QT_QPA_PLATFORM"] = "xcb"
    process = subprocess.Popen([FRETLA], env=env, stderr=protocol, text=True)
    fretla = Fretla(process.pid)
    if ON_X11:
        def mapped():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name",
                                    "^Fretla"], capture_output=True, text=True).stdout.split()
            return found[0] if found else None
        window = wait_for(mapped, "the window on XWayland")
    else:
        window = process.pid if COMPOSITOR == "sway" else None
        if window:
            # Sway lays out the title bar just after it maps the window.
            wait_for(lambda: (sway_window(process.pid) or [{}, {"height": 0}, {}])[1]["height"] > 0,
                     "the window in sway's tree")
    return process, protocol, fretla, window


def stop(process, protocol, fretla, protocol_log=True):
    status = None
    try:
        fretla.press("終了")
        status = exit_status(process)
        check(status == 0, f"{COMPOSITOR}: 終了 ends it with status 0, not {status}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    protocol.seek(0)
    said = protocol.read()
    if status != 0:  # what the program said, without the protocol log
        print("\n".join(line for line in said.splitlines() if not PROTOCOL_LINE.match(line)), flush=True)
    # Two threads write the protocol log, and their lines may interleave:
    # only a stderr of its own can be checked to the letter.
    if not protocol_log:
        check(said == "", f"{COMPOSITOR}: nothing on stderr, got {said!r}")
    return said


def test_framed_and_placed():
    for _ in range(PLACEMENT_RUNS if ON_X11 else 1):
        framed_and_placed()


def framed_and_placed():
    process, protocol, fretla, window = start()
    try:
        if ON_X11:
            actions = property_of(window, "_NET_WM_ALLOWED_ACTIONS")
            check("_NET_WM_ACTION_MINIMIZE" in actions and "_NET_WM_ACTION_CLOSE" in actions,
                  f"{COMPOSITOR}: minimise and close: {actions.strip()}")
            check("MAXIMIZE" not in actions and "RESIZE" not in actions,
                  f"{COMPOSITOR}: no maximise, no other size: {actions.strip()}")
            check(frame_extents(window)[2] > 0, f"{COMPOSITOR}: framed with a title bar: {frame_extents(window)}")
            screen_width, screen_height = screen_size()

            def centred():
                x, y, width, height = outer_rect(window)
                return abs(x - (screen_width - width) // 2) <= 1 and abs(y - (screen_height - height) // 2) <= 1
            # A frame that the window manager puts off centre is moved once
            # it is mapped.
            fretla.settle(centred)
            x, y, width, height = outer_rect(window)
            check(centred(), f"{COMPOSITOR}: centred by its outer frame: {width}x{height} at {x},{y} "
                             f"on {screen_width}x{screen_height}")
        elif COMPOSITOR == "sway":
            check_centred_in_sway(process.pid, "at start")
        if not ON_X11:
            # The compositor draws the title bar: Qt needs no GL for one.
            check(not gl_loaded(process.pid), f"{COMPOSITOR}: no GL in a raster window: {gl_loaded(process.pid)}")
        else:
            # The compositor's answer may come after the window is on the
            # accessibility bus.
            fretla.settle(lambda: decoration_modes(protocol))
    finally:
        log = stop(process, protocol, fretla)
    if ON_X11:
        # Fretla's look at the compositor is in the log too, but no window.
        check(".get_toplevel(" not in log, f"{COMPOSITOR}: an X11 client, not a Wayland one")
    else:
        modes = decoration_modes(protocol)
        check(modes and modes[-1] == "2", f"{COMPOSITOR}: a native client that the compositor decorates: {modes}")


def decoration_modes(protocol):
    """The decoration modes the compositor told, from the protocol log so far."""
    # Read without moving the file's offset, which the program writes at.
    descriptor = protocol.fileno()
    text = os.pread(descriptor, os.fstat(descriptor).st_size, 0).decode(errors="replace")
    # libwayland writes an object as interface@id, from 1.22 on as interface#id.
    return re.findall(r"zxdg_toplevel_decoration_v1[@#]\d+\.configure\((\d)\)", text)


def check_centred_in_sway(pid, when):
    """Sway centres a new floating window without its title bar."""
    (rect, title, _), (output, _) = sway_window(pid), sway_output()
    centre_x, centre_y = rect["x"] + rect["width"] / 2, rect["y"] + rect["height"] / 2
    check(abs(centre_x - output["width"] / 2) <= 1 and abs(centre_y - output["height"] / 2) <= 1,
          f"sway: {when}: centred, {rect} on {output}")
    check(title["height"] > 0 and rect["y"] - title["height"] >= 0, f"sway: {when}: its title bar on the output: {title}")


# What a compositor may do to a window and undo again, as each is asked.
def sway(*command):
    return lambda window: run("swaymsg", f"[pid={window}]", *command)


def wmctrl(*state):
    return lambda window: run("wmctrl", "-i", "-r", window, "-b", ",".join(state))


ROUND_TRIPS = {
    "sway": {
        "fullscreen": (sway("fullscreen", "enable"), sway("fullscreen", "disable")),
        "to the scratchpad and back": (sway("move", "scratchpad"), sway("scratchpad", "show")),
    },
    "gnome-shell": {
        "fullscreen": (wmctrl("add", "fullscreen"), wmctrl("remove", "fullscreen")),
        "maximised": (wmctrl("add", "maximized_vert", "maximized_horz"),
                      wmctrl("remove", "maximized_vert", "maximized_horz")),
        "minimised": (lambda window: run("xdotool", "windowminimize", window),
                      lambda window: run("wmctrl", "-i", "-a", window)),
    },
}
SETTLE_SECONDS = 1.0


def test_drawn_whole_after_round_trips():
    process, protocol, fretla, window = start(protocol_log=False)
    try:
        fretla.settle(lambda: neck_seen(window).wood >= NECK_PIXELS_AT_LEAST)
        before = neck_seen(window)
        check(before.wood >= NECK_PIXELS_AT_LEAST, f"{COMPOSITOR}: the neck at start: {before.wood} wood pixels")
        place = outer_rect(window)
        for name, (there, back) in ROUND_TRIPS[COMPOSITOR].items():
            there(window)
            time.sleep(SETTLE_SECONDS)
            back(window)
            time.sleep(SETTLE_SECONDS)
            after = neck_seen(window)
            check(after.wood >= NECK_PIXELS_AT_LEAST and abs(after.wood - before.wood) <= before.wood // 50,
                  f"{COMPOSITOR}: {name} and back: the neck whole ({after.wood} wood pixels, {before.wood} before)")
            check(outer_rect(window) == place, f"{COMPOSITOR}: {name} and back: {outer_rect(window)}, was {place}")
        # Cells drawn after all that still show.
        fretla.press("A")
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        marked = neck_seen(window)
        check(0 < before.wood - marked.wood, f"{COMPOSITOR}: letters drawn afterwards: {marked.wood} wood pixels")
    finally:
        stop(process, protocol, fretla, protocol_log=False)


def test_output_scale_change():
    """Sway's output from scale 1 to 2 and back while Fretla runs."""
    process, protocol, fretla, window = start()
    try:
        for scale in (2, 1):
            run("swaymsg", "output", SWAY_OUTPUT, "scale", str(scale))
            wait_for(lambda: sway_output()[1] == scale, f"the output at scale {scale}")
            time.sleep(SETTLE_SECONDS)
            neck = neck_seen(window, scale)
            check(neck.wood >= NECK_PIXELS_AT_LEAST * scale * scale,
                  f"sway: scale {scale}: the neck whole ({neck.wood} wood pixels)")
            if scale > 1:
                check(neck.fine_detail >= FINE_DETAIL_AT_LEAST,
                      f"sway: scale {scale}: drawn at the output's scale, not stretched "
                      f"({neck.fine_detail:.1%} of {scale}x{scale} blocks with finer detail)")
            # Half off the output where it was left at its old place.
            check_centred_in_sway(process.pid, f"scale {scale}")
    finally:
        log = stop(process, protocol, fretla)
    # Qt's last buffers: at scale 2 twice as wide as the window, then as wide.
    widths = [int(w) for w in re.findall(r"wl_shm_pool[@#]\d+\.create_buffer\(new id wl_buffer[@#]\d+, \d+, (\d+),", log)]
    check(2 * widths[-1] in widths, f"sway: Qt's buffers followed the output's scale: widths {widths}")


tests = [test_framed_and_placed]
if COMPOSITOR in ROUND_TRIPS:
    tests.append(test_drawn_whole_after_round_trips)
if COMPOSITOR == "sway":
    tests.append(test_output_scale_change)
run_tests(tests)

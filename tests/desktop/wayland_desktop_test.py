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
import contextlib
import re
import subprocess
import sys
import tempfile
import time

from fretla_desktop import (ICONIC_STATE, activate, allowed_actions, change_state, frame_extents, geometry, gl_loaded,
                            minimise, property_value, run, screen_size, started, wait_for)
from tally import check, run_tests
from typed_facts import NECK_TWIPS, WOOD, pixels

FRETLA = sys.argv[1]
COMPOSITOR = os.environ["FRETLA_COMPOSITOR"]
# KDE under XWayland is where users ask for X11 (Fretla itself takes KWin's
# native Wayland): what they ask for is what they get.
ASKED_FOR_X11 = COMPOSITOR == "kwin-xwayland"
ON_X11 = COMPOSITOR in ("mutter", "gnome-shell") or ASKED_FOR_X11
# A window manager that takes the window's gravity only some of the time
# is caught by a few runs.
PLACEMENT_RUNS = 5
# Strings, frets, dots and letters cover part of the neck.
NECK_PIXELS_AT_LEAST = pixels(NECK_TWIPS[0]) * pixels(NECK_TWIPS[1]) // 2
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
    return (node["rect"], node["deco_rect"], node["window_rect"], node) if node else None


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
    rect, title, _, _ = sway_window(fretla_window)
    return rect["x"], rect["y"] - title["height"], rect["width"], rect["height"] + title["height"]


def inner_rect(fretla_window):
    """What the program draws, without the frame, in logical pixels."""
    if ON_X11:
        return geometry(fretla_window)
    rect, _, inner, _ = sway_window(fretla_window)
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
        wood = bytes(WOOD)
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


@contextlib.contextmanager
def started_on_compositor(protocol_log=True):
    """Fretla running, its window (the X window, or for sway its process,
    as sway's criteria name it) in fretla.window; once it has ended, its
    protocol log in fretla.log. Without the protocol log, its stderr must
    stay empty: two threads write the log, and their lines may interleave,
    so only a stderr of its own can be checked to the letter."""
    env = dict(os.environ, WAYLAND_DEBUG="client") if protocol_log else dict(os.environ)
    if ASKED_FOR_X11:
        env["QT_QPA_PLATFORM"] = "xcb"
    fretla = None
    with tempfile.TemporaryFile(mode="w+") as protocol:  # a pipe could fill up and stall the program
        try:
            with started(FRETLA, env=env, stderr=protocol, on_x11=ON_X11, quit=True,
                         what=f"{COMPOSITOR}: ") as fretla:
                fretla.protocol = protocol
                if COMPOSITOR == "sway":
                    fretla.window = fretla.process.pid
                    # Sway lays out the title bar just after it maps the window.
                    wait_for(lambda: (sway_window(fretla.window) or [{}, {"height": 0}])[1]["height"] > 0,
                             "the window in sway's tree")
                yield fretla
        finally:
            protocol.seek(0)
            log = protocol.read()
            if fretla is not None:
                fretla.log = log
            if fretla is None or fretla.process.returncode != 0:  # what the program said, without the protocol log
                print("\n".join(line for line in log.splitlines() if not PROTOCOL_LINE.match(line)), flush=True)
            if not protocol_log:
                check(log == "", f"{COMPOSITOR}: nothing on stderr, got {log!r}")


def test_framed_and_placed():
    for _ in range(PLACEMENT_RUNS if ON_X11 else 1):
        framed_and_placed()


def framed_and_placed():
    with started_on_compositor() as fretla:
        window = fretla.window
        if ON_X11:
            actions = allowed_actions(window) or []
            check({"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"} <= set(actions),
                  f"{COMPOSITOR}: minimise and close: {actions}")
            check(not any("MAXIMIZE" in action or "RESIZE" in action for action in actions),
                  f"{COMPOSITOR}: no maximise, no other size: {actions}")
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
            check_centred_in_sway(window, "at start")
        else:
            # The compositor's answer may come after the window is on the
            # accessibility bus.
            fretla.settle(lambda: decoration_modes(fretla.protocol))
        if not ON_X11:
            # The compositor draws the title bar: Qt needs no GL for one.
            gl = gl_loaded(fretla.process.pid)
            check(not gl, f"{COMPOSITOR}: no GL in a raster window: {gl}")
    if ON_X11:
        # Fretla's look at the compositor is in the log too, but no window.
        check(".get_toplevel(" not in fretla.log, f"{COMPOSITOR}: an X11 client, not a Wayland one")
    else:
        modes = decoration_modes(fretla.log)
        check(modes and modes[-1] == "2", f"{COMPOSITOR}: a native client that the compositor decorates: {modes}")


def protocol_text(protocol):
    """The protocol log so far, from its file or the text of it."""
    if isinstance(protocol, str):
        return protocol
    # Read without moving the file's offset, which the program writes at.
    descriptor = protocol.fileno()
    return os.pread(descriptor, os.fstat(descriptor).st_size, 0).decode(errors="replace")


# libwayland writes an object as interface@id, from 1.22 on as interface#id.
def decoration_modes(protocol):
    """The decoration modes the compositor told, from the protocol log so far."""
    return re.findall(r"zxdg_toplevel_decoration_v1[@#]\d+\.configure\((\d)\)", protocol_text(protocol))


def check_centred_in_sway(pid, when):
    """Sway centres a new floating window without its title bar."""
    (rect, title, _, _), (output, _) = sway_window(pid), sway_output()
    centre_x, centre_y = rect["x"] + rect["width"] / 2, rect["y"] + rect["height"] / 2
    check(abs(centre_x - output["width"] / 2) <= 1 and abs(centre_y - output["height"] / 2) <= 1,
          f"sway: {when}: centred, {rect} on {output}")
    check(title["height"] > 0 and rect["y"] - title["height"] >= 0, f"sway: {when}: its title bar on the output: {title}")


# What a compositor may do to a window and undo again, as each is asked;
# how the compositor tells that it did (sway in its tree, GNOME Shell in the
# window's EWMH state or, minimised, its ICCCM state).
def sway(*command):
    return lambda window: run("swaymsg", f"[pid={window}]", *command)


def sway_says(key, value):
    return lambda window: sway_window(window)[3].get(key) == value


def ewmh(add, *state):
    return lambda window: change_state(window, add, *state)


def ewmh_state(*state):
    return lambda window: {f"_NET_WM_STATE_{s.upper()}" for s in state} <= set(
        property_value(window, "_NET_WM_STATE") or [])


def minimised(window):
    return (property_value(window, "WM_STATE") or [None])[0] == ICONIC_STATE


ROUND_TRIPS = {
    "sway": {
        "fullscreen": (sway("fullscreen", "enable"), sway("fullscreen", "disable"), sway_says("fullscreen_mode", 1)),
        "to the scratchpad and back": (sway("move", "scratchpad"), sway("scratchpad", "show"),
                                       sway_says("visible", False)),
    },
    "gnome-shell": {
        "fullscreen": (ewmh(True, "fullscreen"), ewmh(False, "fullscreen"), ewmh_state("fullscreen")),
        "maximised": (ewmh(True, "maximized_vert", "maximized_horz"), ewmh(False, "maximized_vert", "maximized_horz"),
                      ewmh_state("maximized_vert", "maximized_horz")),
        "minimised": (minimise, activate, minimised),
    },
}
# How long a compositor may take to do what it was asked and Fretla to draw
# what it then shows.
REDRAWN_WITHIN = 10
# Sway 1.10 (Debian 13) leaves the window at its fullscreen size where
# fullscreen is undone before Fretla has drawn a frame for the configure
# that made it so; its acknowledgement alone is not enough. Nothing outside
# the program shows that frame but its protocol log, which this test leaves
# off to keep stderr its own: the answer is given a while.
ANSWERED_WITHIN = 1.0
# A compositor may refuse, and then says nothing (GNOME Shell neither
# fullscreens nor maximises a window of one fixed size): what it has not
# done within this long it is taken to have refused.
REFUSED_AFTER = 2


def test_drawn_whole_after_round_trips():
    with started_on_compositor(protocol_log=False) as fretla:
        window = fretla.window
        whole = lambda neck, before: neck.wood >= NECK_PIXELS_AT_LEAST and abs(neck.wood - before) <= before // 50
        fretla.settle(lambda: neck_seen(window).wood >= NECK_PIXELS_AT_LEAST)
        before = neck_seen(window)
        check(before.wood >= NECK_PIXELS_AT_LEAST, f"{COMPOSITOR}: the neck at start: {before.wood} wood pixels")
        place = outer_rect(window)
        for name, (there, back, done) in ROUND_TRIPS[COMPOSITOR].items():
            # Back once the compositor did it and Fretla could answer it.
            there(window)
            fretla.settle(lambda: done(window), REFUSED_AFTER)
            if done(window) and not ON_X11:  # an X11 client has nothing to acknowledge
                time.sleep(ANSWERED_WITHIN)
            back(window)
            wait_for(lambda: not done(window), f"{COMPOSITOR}: {name} and back", REDRAWN_WITHIN)
            fretla.settle(lambda: outer_rect(window) == place and whole(neck_seen(window), before.wood),
                          REDRAWN_WITHIN)
            after = neck_seen(window)
            check(whole(after, before.wood),
                  f"{COMPOSITOR}: {name} and back: the neck whole ({after.wood} wood pixels, {before.wood} before)")
            check(outer_rect(window) == place, f"{COMPOSITOR}: {name} and back: {outer_rect(window)}, was {place}")
        # Cells drawn after all that still show.
        fretla.press("A")
        fretla.settle(lambda: fretla.cell(1, 5) == "A" and 0 < before.wood - neck_seen(window).wood)
        marked = neck_seen(window)
        check(0 < before.wood - marked.wood, f"{COMPOSITOR}: letters drawn afterwards: {marked.wood} wood pixels")


def test_output_scale_change():
    """Sway's output from scale 1 to 2 and back while Fretla runs."""
    with started_on_compositor() as fretla:
        window = fretla.window
        for scale in (2, 1):
            run("swaymsg", "output", SWAY_OUTPUT, "scale", str(scale))
            wait_for(lambda: sway_output()[1] == scale, f"the output at scale {scale}")
            drawn = lambda neck: neck.wood >= NECK_PIXELS_AT_LEAST * scale * scale and (
                scale == 1 or neck.fine_detail >= FINE_DETAIL_AT_LEAST)
            fretla.settle(lambda: drawn(neck_seen(window, scale)), REDRAWN_WITHIN)
            neck = neck_seen(window, scale)
            check(neck.wood >= NECK_PIXELS_AT_LEAST * scale * scale,
                  f"sway: scale {scale}: the neck whole ({neck.wood} wood pixels)")
            if scale > 1:
                check(neck.fine_detail >= FINE_DETAIL_AT_LEAST,
                      f"sway: scale {scale}: drawn at the output's scale, not stretched "
                      f"({neck.fine_detail:.1%} of {scale}x{scale} blocks with finer detail)")
            # Half off the output where it was left at its old place.
            check_centred_in_sway(window, f"scale {scale}")
    log = fretla.log
    # Qt's last buffers: at scale 2 twice as wide as the window, then as wide.
    widths = [int(w) for w in re.findall(r"wl_shm_pool[@#]\d+\.create_buffer\(new id wl_buffer[@#]\d+, \d+, (\d+),", log)]
    check(2 * widths[-1] in widths, f"sway: Qt's buffers followed the output's scale: widths {widths}")


tests = [test_framed_and_placed]
if COMPOSITOR in ROUND_TRIPS:
    tests.append(test_drawn_whole_after_round_trips)
if COMPOSITOR == "sway":
    tests.append(test_output_scale_change)
run_tests(tests)

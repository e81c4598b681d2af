"""Fretla as a native Wayland client, checked from outside the process.

Run inside tests/desktop/with_wayland:  wayland_window_test.py FRETLA
No X display is set there, so a window that weston shows can only have come
over Wayland. The menus are driven over the accessibility bus, which works
the same whichever display server the window is on. A second run reads the
client's protocol log for what the window tells the compositor of its size.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

from fretla_desktop import gl_loaded, marks, qt_version, started
from tally import check, run_tests
from typed_facts import FRETS_OF, NECK_TWIPS, OPEN_A, OPEN_NAMES, STANDARD, WOOD, pixels, said_title

FRETLA = sys.argv[1]
STANDARD_NAMES, OPEN_A_NAMES = OPEN_NAMES[STANDARD], OPEN_NAMES[OPEN_A]
A_IN_STANDARD = FRETS_OF[STANDARD, "A"]
NECK_COLOUR = WOOD
# Strings, frets, dots and letters cover part of the neck.
NECK_PIXELS_AT_LEAST = pixels(NECK_TWIPS[0]) * pixels(NECK_TWIPS[1]) // 2
# Weston draws no title bars, so Qt draws the window's frame. Qt 6.4 decides
# that it may by loading its EGL buffer integration, Mesa and all; Qt 6.8
# draws the frame without.
QT_FRAME_WITHOUT_GL = (6, 8)

def pixels_of_colour(colour):
    """How many pixels of the compositor's whole output have this colour."""
    directory = os.environ["WESTON_SCREENSHOT_DIR"]
    for old in glob.glob(os.path.join(directory, "*.png")):
        os.remove(old)
    subprocess.run(["weston-screenshooter"], cwd=directory, check=True, capture_output=True)
    shot = max(glob.glob(os.path.join(directory, "*.png")), key=os.path.getmtime)
    rgb = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    wanted = bytes(colour)
    return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == wanted)


def test_runs_on_wayland():
    check("DISPLAY" not in os.environ and os.environ.get("WAYLAND_DISPLAY"), "only a Wayland display is set")
    with started(FRETLA, stdout=subprocess.PIPE, stderr=subprocess.PIPE, quit=True) as fretla:
        process = fretla.process
        check([fretla.cell(s, 0) for s in range(1, 7)] == STANDARD_NAMES, "standard names")
        check(fretla.frame.name == said_title(STANDARD), f"accessible title {fretla.frame.name!r}")

        # The compositor shows the neck: the window came over Wayland.
        neck_shown = lambda: pixels_of_colour(NECK_COLOUR) >= NECK_PIXELS_AT_LEAST
        fretla.settle(neck_shown)
        check(neck_shown(), "weston's output shows the neck")
        gl = gl_loaded(process.pid)
        check(not gl or qt_version(process.pid) < QT_FRAME_WITHOUT_GL,
              f"no GL for a window that never draws with it, Qt {qt_version(process.pid)}: {gl}")

        fretla.press("A")
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        check(marks(fretla, "A") == [[f] for f in A_IN_STANDARD], f"A in standard: {marks(fretla, 'A')}")

        fretla.press("オープンＡ")
        fretla.settle(lambda: fretla.checked("オープンＡ"))
        check(fretla.checked("オープンＡ") and not fretla.checked("ノーマル"), "only open A checked")
        check([fretla.cell(s, 0) for s in range(1, 7)] == OPEN_A_NAMES, "open A names")
        check(fretla.frame.name == said_title(OPEN_A), f"title {fretla.frame.name!r}")

        fretla.press("クリア")
        fretla.settle(lambda: fretla.cell(1, 5) == "")
        check(all(fretla.cell(s, p) == "" for s in range(1, 7) for p in range(1, 13)), "cleared neck")
    out, err = process.communicate()
    check(err == "", f"nothing on stderr, got {err!r}")
    check(out == "", f"nothing on stdout, got {out!r}")


def test_one_size_for_the_compositor():
    """What the window tells weston, read from the client's protocol log."""
    env = dict(os.environ, WAYLAND_DEBUG="client")
    with tempfile.TemporaryFile(mode="w+") as protocol:  # a pipe could fill up and stall the program
        with started(FRETLA, env=env, stderr=protocol, quit=True):
            pass
        protocol.seek(0)
        log = protocol.read()
    # libwayland writes an object as interface@id, from 1.22 on as interface#id.
    sizes = lambda request: re.findall(r"xdg_toplevel[@#]\d+\." + request + r"\((\d+), (\d+)\)", log)
    minimum, maximum = sizes("set_min_size"), sizes("set_max_size")
    check(minimum and maximum and minimum[-1] == maximum[-1] and all(int(v) > 0 for v in minimum[-1]),
          f"one fixed size, the xdg-shell way of saying the window cannot grow: {minimum} {maximum}")
    check("set_maximized" not in log and "set_fullscreen" not in log, "never asks to be maximised")


run_tests([test_runs_on_wayland, test_one_size_for_the_compositor])

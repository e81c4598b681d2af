"""Fretla on a screen split into monitors: its frame centred on the primary
monitor (RandR's primary, Qt's primary screen), as the window managers take
it, wherever that monitor lies; where the primary lies off the screen, on
the whole screen. Measured from the X server once the frame has settled,
against the monitors as the server tells them.

Run inside tests/desktop/with_desktop --monitors LAYOUT:
    monitors_test.py FRETLA --centred-on primary|screen [--floor FLOOR]
--floor: the bare Qt window of the benchmark, started the same, and where
its window manager puts it told for comparison.
"""

import os
import sys

from fretla_desktop import outer_geometry, root, screen_size, started, x
from tally import check, run_tests

FRETLA = sys.argv[1]
CENTRED_ON = sys.argv[sys.argv.index("--centred-on") + 1]
FLOOR = sys.argv[sys.argv.index("--floor") + 1] if "--floor" in sys.argv else None
WINDOW_MANAGER = os.environ.get("FRETLA_WINDOW_MANAGER", "")
# Past the moves that Fretla asks at the map and the window manager's own.
SETTLED = 1.0
# Half a pixel off the exact centre, doubled; 2 px where the window manager
# frames the window after it centred it (real_window_test.py).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_managers")) as listed:
    PLACED_AFTER_THE_MAP = [line.split()[0] for line in listed if line[0].isalpha() and line.split()[1] == "after"]
SLACK = 4 if WINDOW_MANAGER in PLACED_AFTER_THE_MAP else 1


def monitors():
    """Each monitor as the server tells it: (x, y, width, height, primary)."""
    told = root().xrandr_get_monitors().monitors
    return [(m.x, m.y, m.width_in_pixels, m.height_in_pixels, bool(m.primary)) for m in told]


def area():
    """Where the frame belongs: the primary monitor, or the whole screen."""
    if CENTRED_ON == "screen":
        return (0, 0, *screen_size())
    primary = [m[:4] for m in monitors() if m[4]]
    check(len(primary) == 1, f"one primary monitor: {monitors()}")
    return primary[0]


def frame_of(program):
    with started(program, follow=SETTLED) as shown:
        return outer_geometry(shown.window)


def test_centred():
    left, top, width, height = area()
    frame_x, frame_y, outer_width, outer_height = frame_of(FRETLA)
    where = f"under {WINDOW_MANAGER}, on {monitors()} of {screen_size()}: frame {outer_width}x{outer_height} at " \
            f"{frame_x},{frame_y}, to be centred on {width}x{height} at {left},{top}"
    check(abs(2 * (frame_x - left) - (width - outer_width)) <= SLACK and
          abs(2 * (frame_y - top) - (height - outer_height)) <= SLACK, where, say_passes=True)
    if FLOOR:
        floor_x, floor_y, floor_width, floor_height = frame_of(FLOOR)
        print(f"the bare Qt window's frame: {floor_width}x{floor_height} at {floor_x},{floor_y}", flush=True)


x()  # the tests' connection, before the programs start
run_tests([test_centred])

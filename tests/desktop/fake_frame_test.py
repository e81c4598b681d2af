"""Absurd frames from a window manager leave the window on the screen:
under fake_window_manager.py, each case of its answers to
_NET_REQUEST_FRAME_EXTENTS, the window shows wholly on the screen, centred
by its own size, as where no frame is known, and ends with status 0 by its
own 終了, with nothing from a sanitizer on its error output.

Run inside tests/desktop/with_desktop --no-window-manager:  fake_frame_test.py FRETLA
"""

import os
import subprocess
import sys
import tempfile

from fake_window_manager import CASES
from fretla_desktop import (Fretla, exit_status, find_window, geometry, property_value, remove_property, root,
                            screen_size, told_frame, wait_for)
from tally import check, run_tests

FRETLA = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
# What a sanitizer prints when it finds a fault.
SANITIZER_SAYS = ("runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer")
# Centred by its own size: half a pixel off at most, doubled.
CENTRING_SLACK = 1


def under(case):
    def test():
        # The last one's check window is gone with it; the new one names its own.
        remove_property(root(), "_NET_SUPPORTING_WM_CHECK")
        manager = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_window_manager.py"), case])
        try:
            wait_for(lambda: property_value(root(), "_NET_SUPPORTING_WM_CHECK"), "the fake window manager")
            with tempfile.TemporaryFile("w+") as errors:
                process = subprocess.Popen([FRETLA], stderr=errors)
                window = find_window(process.pid)
                told = told_frame(window)
                x, y, width, height = geometry(window)
                screen_width, screen_height = screen_size()
                check(0 <= x and x + width <= screen_width and 0 <= y and y + height <= screen_height,
                      f"{case}: {width}x{height} at {x},{y} on the {screen_width}x{screen_height} screen ({told})")
                check(abs(2 * x - (screen_width - width)) <= CENTRING_SLACK and
                      abs(2 * y - (screen_height - height)) <= CENTRING_SLACK,
                      f"{case}: centred by its own size: {x},{y}")
                Fretla(process.pid).press("終了")
                status = exit_status(process)
                errors.seek(0)
                said = errors.read()
                check(status == 0, f"{case}: closed, ends with status 0, not {status}")
                check(not any(s in said for s in SANITIZER_SAYS), f"{case}: no sanitizer report: {said[-2000:]}")
        finally:
            manager.terminate()
            manager.wait()
    return case, test


run_tests([under(case) for case in CASES])

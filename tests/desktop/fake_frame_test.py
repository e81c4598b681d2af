"""Absurd frames from a window manager leave the window on the screen:
under fake_window_manager.py, each case of its answers to
_NET_REQUEST_FRAME_EXTENTS, the window shows wholly on the screen, centred
by its own size, as where no frame is known, and ends with status 0 by its
own 終了, with nothing from a sanitizer on its error output.

Under each of its FRAMED cases: a window manager that maps the frame off
centre and then is slow, or stops for seconds, ends with the frame centred
or where the window manager put it, never somewhere else; a frame told only
after the map ends centred; a frame window of an absurd size leaves the
window wholly on the screen. With --floor, the
bare Qt window of the benchmark is shown the same, for comparison.

Run inside tests/desktop/with_desktop --no-window-manager:
    fake_frame_test.py FRETLA [--floor FLOOR]
"""

import os
import subprocess
import signal
import sys
import tempfile
import threading
import time

from fake_window_manager import CASES, FRAMED, OFF_CENTRE, SLOW_SECONDS
from fretla_desktop import (geometry, outer_geometry, property_value, remove_property, root, screen_size, started,
                            told_frame, wait_for)
from tally import check, run_tests

FRETLA = sys.argv[1]
FLOOR = sys.argv[sys.argv.index("--floor") + 1] if "--floor" in sys.argv else None
HERE = os.path.dirname(os.path.abspath(__file__))
# What a sanitizer prints when it finds a fault.
SANITIZER_SAYS = ("runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer")
# Centred by its own size: half a pixel off at most, doubled.
CENTRING_SLACK = 1


# How long the stopped window manager is left stopped after the map.
STOPPED_FOR = 5
# How long the frame is followed after the map: past all the requests that
# the slow one may still have to work through, or past the stop and the
# moment after it.
FOLLOWED_FOR = {"slow": 8 * SLOW_SECONDS, "stopped": STOPPED_FOR + 2}
FOLLOWED_ANYWAY = 1.0
# Centred within 2 px, doubled.
PLACEMENT_SLACK = 4


def start_manager(case):
    # The last one's check window is gone with it; the new one names its own.
    remove_property(root(), "_NET_SUPPORTING_WM_CHECK")
    manager = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_window_manager.py"), case])
    wait_for(lambda: property_value(root(), "_NET_SUPPORTING_WM_CHECK"), "the fake window manager")
    return manager


def stop_manager(manager):
    manager.send_signal(signal.SIGCONT)
    manager.terminate()
    manager.wait()


def under(case):
    def test():
        manager = start_manager(case)
        try:
            with tempfile.TemporaryFile("w+") as errors, started(FRETLA, stderr=errors) as fretla:
                window = fretla.window
                told = told_frame(window)
                x, y, width, height = geometry(window)
                screen_width, screen_height = screen_size()
                check(0 <= x and x + width <= screen_width and 0 <= y and y + height <= screen_height,
                      f"{case}: {width}x{height} at {x},{y} on the {screen_width}x{screen_height} screen ({told})")
                check(abs(2 * x - (screen_width - width)) <= CENTRING_SLACK and
                      abs(2 * y - (screen_height - height)) <= CENTRING_SLACK,
                      f"{case}: centred by its own size: {x},{y}")
                fretla.press("終了")
                status = fretla.exit_status()
                errors.seek(0)
                said = errors.read()
                check(status == 0, f"{case}: closed, ends with status 0, not {status}")
                check(not any(s in said for s in SANITIZER_SAYS), f"{case}: no sanitizer report: {said[-2000:]}")
        finally:
            stop_manager(manager)
    return case, test


def resume_when_stopped(manager):
    """Lets the window manager that stopped itself go on, STOPPED_FOR
    seconds after it stopped."""
    def resume():
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and manager.poll() is None:
            with open(f"/proc/{manager.pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                    time.sleep(STOPPED_FOR)
                    break
            time.sleep(0.01)
        manager.send_signal(signal.SIGCONT)
    thread = threading.Thread(target=resume, daemon=True)
    thread.start()
    return thread


def shown_under(case, program):
    """The frame's outer rectangle and the window's own once the window
    manager of case is done with them, and the frame's places since the map."""
    manager = start_manager(case)
    try:
        resuming = resume_when_stopped(manager) if FRAMED[case][2] else None
        with started(program, follow=FOLLOWED_FOR.get(case, FOLLOWED_ANYWAY)) as shown:
            if resuming:
                resuming.join(30)
            running = shown.process.poll() is None
            return outer_geometry(shown.window), geometry(shown.window), shown.frame_places, running
    finally:
        stop_manager(manager)


def framed(case):
    def test():
        (x, y, width, height), client, moves, running = shown_under(case, FRETLA)
        screen_width, screen_height = screen_size()
        check(running, f"{case}: still running")
        print(f"{case}: frame {width}x{height} ends at {x},{y}, window at {client[:2]}; "
              f"the frame's places since the map: {moves}")
        if FRAMED[case][0] == "late":
            check(abs(2 * x - (screen_width - width)) <= PLACEMENT_SLACK and
                  abs(2 * y - (screen_height - height)) <= PLACEMENT_SLACK,
                  f"{case}: a frame told after the map is centred once told, not left at {x},{y}")
        if FRAMED[case][0] == "fit":
            centred = abs(2 * x - (screen_width - width)) <= PLACEMENT_SLACK and \
                abs(2 * y - (screen_height - height)) <= PLACEMENT_SLACK
            check(centred or (x, y) == OFF_CENTRE,
                  f"{case}: the frame ends centred or where the window manager put it {OFF_CENTRE}, not at {x},{y}")
        cx, cy, cw, ch = client
        check(0 <= cx and cx + cw <= screen_width and 0 <= cy and cy + ch <= screen_height,
              f"{case}: the window {cw}x{ch} at {cx},{cy} is on the {screen_width}x{screen_height} screen")
        if FLOOR:
            outer, floor_client, floor_moves, _ = shown_under(case, FLOOR)
            print(f"{case}: the bare Qt window's frame ends at {outer}, the window at {floor_client[:2]}; "
                  f"places since the map: {floor_moves}")
    return case, test


run_tests([under(case) for case in CASES] + [framed(case) for case in FRAMED])

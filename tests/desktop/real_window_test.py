"""Fretla in a real window, checked from outside the process.

Run inside tests/desktop/with_desktop, which names its window manager:
    real_window_test.py FRETLA [--floor FLOOR] [--small] [--no-window-manager] [--dpi N [--scaled]]
--floor: a bare Qt window of the same shape, to tell a start-up that waits;
--small: the screen is smaller than the window; --no-window-manager: no
window manager runs, so nothing frames the window; --dpi: the desktop's font
DPI, which the client area follows in device pixels, scaled by Qt or not.
"""

import os
import sys

import pyatspi

from fretla_desktop import (NotMapped, allowed_actions, click, close_window, cpu_seconds, focus_window, frame_extents,
                            geometry, icon_sizes, in_tuning, move_answered_in, move_pointer, normal_hints,
                            outer_geometry, screen_size, started, title_of, type_keys, wait_until_managed)
from tally import check, run_tests
from typed_facts import CLEAR, FRETS, FRETS_OF, OPEN_A, OPEN_NAMES, STANDARD, client_size, said_title, title

FRETLA = sys.argv[1]
FLOOR = sys.argv[sys.argv.index("--floor") + 1] if "--floor" in sys.argv else None
SMALL_SCREEN = "--small" in sys.argv[2:]
NO_WINDOW_MANAGER = "--no-window-manager" in sys.argv[2:]
WINDOW_MANAGER = os.environ.get("FRETLA_WINDOW_MANAGER", "")
# Where the close box is known to be: openbox's at the title bar's right end.
CLOSE_BOX_KNOWN = WINDOW_MANAGER == "openbox"

DPI = int(sys.argv[sys.argv.index("--dpi") + 1]) if "--dpi" in sys.argv else 96
CLIENT_WIDTH, CLIENT_HEIGHT = client_size(DPI)
# Twice the error allowed in centring, in device pixels: half a pixel, or
# with Qt's scaling (--scaled) as much as one logical pixel more, since Qt
# places windows in logical pixels.
CENTRING_SLACK = 1 + (round(DPI / 96) if "--scaled" in sys.argv else 0)
# Making the cells costs a little over the bare window, far less than a
# wait of 200 ms for a frame that the window manager may never tell.
MAP_LATER_THAN_FLOOR = 0.15
STARTS = 5
# pekwm 0.1.18 on Debian 13 now and then does nothing with a window's map
# request: the X server hands it the request (XRecord shows it), and no
# frame, reparent or map follows, while the program waits in its event loop
# with its window made. A start that it leaves unmapped times nothing; the
# pair is started again, this many times at most.
UNANSWERED_STARTS = 2
# Unless the window manager rounds on its own, within the 2 px allowed:
# fluxbox 1.3.7 frames with an X border that it leaves out when it places a
# window by its client area (1.5 px high), and centres by integer halves.
# Where the window manager tells no frame before the map, Fretla leaves a
# frame alone that it centred within 2 px: bspwm's border, added after the
# window was centred by its own size, is 2 px.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_managers")) as listed:
    PLACED_AFTER_THE_MAP = [line.split()[0] for line in listed if line[0].isalpha() and line.split()[1] == "after"]
WINDOW_MANAGER_SLACK = {"fluxbox": 4} | {name: 4 for name in PLACED_AFTER_THE_MAP}
SLACK = max(CENTRING_SLACK, WINDOW_MANAGER_SLACK.get(WINDOW_MANAGER, 0))
# Longer than a window manager is ever busy in a test, and than a wait for
# the frame that a start could hide.
BUSY_FOR = 0.6
# Started and mapped, the window idles: its CPU time is counted until then.
# A wait that polled the window manager every 100 us would cost 160 ms.
SETTLED = 0.5
CPU_SLACK = 0.04
# Once shown, the frame is at its place, or is moved there (at most twice:
# a window manager that reads a move its own way) soon after Fretla first
# draws into the window, the window manager last tells the frame or maps
# the window itself in it, whichever comes later: Fretla asks for its place
# as it maps and once it knows the frame, and the window manager answers.
# How soon these come is the machine's and the window manager's (mutter 48
# tells the frame once its frames client has drawn it, 150 ms after the
# map, and under load maps the window in its frame 250 ms after the frame);
# what counts is Fretla's answer to them. A sanitized build answers
# the slower by the factor its test preset names (AddressSanitizer alone
# runs a program about twice as slow).
SETTLED_AFTER = 0.1 * float(os.environ.get("FRETLA_SANITIZER_SLOWDOWN", "1"))
BUSY_SAMPLES, TURNS = 3, 3
MOST_MOVES = 2
# How the window managers that take no _NET_CLOSE_WINDOW close a window by
# their own keys: dwm's kill client.
CLOSE_KEYS = {"dwm": "alt+shift+c", "evilwm": "ctrl+alt+Escape", "twm": "alt+F4"}
# Window managers whose _NET_WM_ALLOWED_ACTIONS do not follow the window's
# size hints or offer no minimise: Window Maker, fvwm and evilwm offer to
# maximise a window of one fixed size, lwm and evilwm list no minimise.
ACTIONS_OF_THEIR_OWN = {"wmaker", "fvwm", "evilwm", "lwm"}
A_IN_STANDARD, A_IN_OPEN_A = FRETS_OF[STANDARD, "A"], FRETS_OF[OPEN_A, "A"]

# How long the frame is followed after it first shows.
FOLLOWED_FOR = 1.0


def test_placement_and_frame():
    with started(FRETLA, follow=FOLLOWED_FOR) as fretla:
        window, moves, seen = fretla.window, fretla.frame_places, fretla.seen
        screen_width, screen_height = screen_size()
        # Where the frame showed and where it went, in the first second.
        late = moves[-1][0] - (max(seen.drawn or 0, seen.told or 0, seen.shown or 0) + SETTLED_AFTER)
        # Where the last move came later, the machine may be busy. Fretla's
        # answer waits on the window manager twice (that it has done its own
        # placing, then the move) and on the X server between: three times as
        # long as a move asked now takes, the worst of a few, is allowed. And it
        # waits its turn in Fretla's own start: as long again as the start took
        # to the map is allowed.
        answers = [move_answered_in(window, seconds=1) for _ in range(BUSY_SAMPLES)] if late > 0 else [0]
        answer = None if None in answers else max(answers)
        check(late < max(TURNS * (answer or 0), seen.start) and len(moves) <= 1 + MOST_MOVES,
              f"the frame takes its place as it shows: {moves}, first drawn into after {seen.drawn}, "
              f"its frame last told after {seen.told}, the window itself mapped after {seen.shown}, "
              f"the frame mapped {seen.start:.3f} s after the start, "
              f"a move asked now carried out in {answers}")
        x, y, width, height = geometry(window)
        top = frame_extents(window)[2]
        frame_x, frame_y, outer_width, outer_height = outer_geometry(window)
        # The menu bar as the accessibility bus tells it, in Qt's logical pixels.
        logical = fretla.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width
        menu_bar = fretla.menu_bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height * width / logical
        check(width == CLIENT_WIDTH and menu_bar > 0 and abs(height - CLIENT_HEIGHT - menu_bar) <= 1,
              f"client is {CLIENT_WIDTH}x{CLIENT_HEIGHT} below a menu bar of {menu_bar:.0f}: {width}x{height}")
        check(abs(2 * frame_x - (screen_width - outer_width)) <= SLACK,
              f"frame left {frame_x} centres {outer_width} on {screen_width}")
        check(abs(2 * frame_y - (screen_height - outer_height)) <= SLACK,
              f"frame top {frame_y} centres {outer_height} on {screen_height}")
        if SMALL_SCREEN:
            check(frame_x < 0 and frame_y < 0,
                  f"a window larger than the screen starts partly off it: {frame_x},{frame_y}")
        check(title_of(window) == title(STANDARD), f"title {title_of(window)!r}")

        hints = normal_hints(window)
        minimum, maximum = (hints.min_width, hints.min_height), (hints.max_width, hints.max_height)
        check(minimum == maximum == (width, height), f"one fixed size: {minimum} {maximum}")
        if NO_WINDOW_MANAGER:  # nothing frames the window, so it is centred by its own size
            check(frame_extents(window) == (0, 0, 0, 0), "no frame without a window manager")
            return
        allowed = allowed_actions(window)
        if allowed is not None and WINDOW_MANAGER not in ACTIONS_OF_THEIR_OWN:
            check(not any("MAXIMIZE" in action for action in allowed),
                  f"the window manager offers no maximise: {allowed}")
            check({"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"} <= set(allowed), "minimise and close")
        check((32, 32) in icon_sizes(window), f"a 32 x 32 icon of its own: {icon_sizes(window)}")

        if SMALL_SCREEN or not CLOSE_BOX_KNOWN:  # off the screen, or elsewhere; the polite close is tested below
            return
        # The close box: click it where the window manager drew it, in the
        # title bar at the frame's top right.
        click(frame_x + outer_width - 10, frame_y + top // 2)
        status = fretla.exit_status()
        check(status == 0, f"the close box ends the program with status 0, not {status}")


def test_busy_window_manager():
    """A window manager that is slow to answer is waited for, not guessed
    at, and waited for without work: openbox, held still while Fretla
    starts, answers for the frame once it runs again, and the frame is
    placed by it where it shows (openbox's own centring of a window of
    unknown frame would put it 19.5 px too low, to be moved after the map).
    Fretla has used no more CPU by then than in a start that nothing held
    up."""
    def start(held=None):
        with started(FRETLA, held=held, follow=SETTLED) as fretla:
            return outer_geometry(fretla.window), fretla.frame_places, cpu_seconds(fretla.process.pid)

    window_manager = int(os.environ["FRETLA_WINDOW_MANAGER_PID"])
    unheld = min(start()[2] for _ in range(2))
    (frame_x, frame_y, outer_width, outer_height), moves, held = start((window_manager, BUSY_FOR))
    screen_width, screen_height = screen_size()
    check(len(moves) == 1 and abs(2 * frame_x - (screen_width - outer_width)) <= SLACK and
          abs(2 * frame_y - (screen_height - outer_height)) <= SLACK,
          f"after a busy window manager the frame shows centred: {moves}")
    check(held - unheld < CPU_SLACK, f"held up {BUSY_FOR} s, Fretla used {held * 1000:.0f} ms of CPU by "
          f"{SETTLED} s after the map, {unheld * 1000:.0f} ms when not", say_passes=True)


def test_polite_close():
    """Closed as the window manager closes a window, by WM_DELETE_WINDOW: it
    asks the program to close, where killing it would end it with status 1."""
    with started(FRETLA, quit=True) as fretla:
        window = fretla.window
        wait_until_managed(window)
        fretla.closing(f"closed by {WINDOW_MANAGER}, it")
        if WINDOW_MANAGER == "twm":
            # twm's key for f.delete (with_desktop's twmrc) acts on the window
            # under the pointer.
            x, y, width, height = geometry(window)
            move_pointer(x + width // 2, y + height // 2)
            focus_window(window)
            type_keys(CLOSE_KEYS[WINDOW_MANAGER])
        elif WINDOW_MANAGER in CLOSE_KEYS:
            focus_window(window)
            type_keys(CLOSE_KEYS[WINDOW_MANAGER])
        else:
            close_window(window)  # the window manager sends WM_DELETE_WINDOW


def test_no_wait_for_the_frame():
    """The window maps as soon as a bare Qt window of its shape does: no
    waiting for a frame that the window manager may never tell. Each start
    of Fretla is paired with one of the bare window right after it, under
    the same load; a wait would add its whole length to every pair, a busy
    machine slows only some, so the least difference of a few pairs counts."""
    def mapped_in(program):
        with started(program, timed=True) as shown:
            return shown.mapped_after

    pairs, unanswered = [], []
    while len(pairs) < STARTS:
        try:
            pairs.append([mapped_in(program) for program in (FRETLA, FLOOR)])
        except NotMapped as never:
            unanswered.append(str(never))
            if len(unanswered) > UNANSWERED_STARTS:
                raise
    if unanswered:
        print(f"under {WINDOW_MANAGER}, started again: {'; '.join(unanswered)}", flush=True)
    fretla, floor = min(pairs, key=lambda pair: pair[0] - pair[1])
    check(fretla - floor < MAP_LATER_THAN_FLOOR, f"under {WINDOW_MANAGER} mapped {fretla * 1000:.0f} ms after the start, "
          f"a bare window {floor * 1000:.0f} ms, the least apart of " +
          ", ".join(f"{a * 1000:.0f}/{b * 1000:.0f}" for a, b in pairs))


def test_commands_through_accessibility():
    with started(FRETLA, quit=True) as fretla:
        check(fretla.open_names() == OPEN_NAMES[STANDARD], "standard names")
        check(fretla.frets_empty(), "empty neck at start")
        check([fretla.neck[78 + i].name for i in range(12)] == [str(n) for n in FRETS], "fret numbers")
        check(fretla.tunings_checked() == [STANDARD], f"standard tuning checked: {fretla.tunings_checked()}")

        fretla.press("A")
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        check(fretla.marks("A") == [[f] for f in A_IN_STANDARD], f"A in standard: {fretla.marks('A')}")

        fretla.press(OPEN_A)
        fretla.settle(lambda: in_tuning(fretla, OPEN_A))
        check(fretla.tunings_checked() == [OPEN_A], f"only open A checked: {fretla.tunings_checked()}")
        check(fretla.open_names() == OPEN_NAMES[OPEN_A], "open A names")
        check(fretla.frame.name == said_title(OPEN_A), f"accessible title {fretla.frame.name!r}")
        check(title_of(fretla.window) == title(OPEN_A), f"window title {title_of(fretla.window)!r}")

        fretla.press("A")
        fretla.settle(lambda: fretla.cell(2, 8) == "A")
        expected = [sorted({a, b}) for a, b in zip(A_IN_STANDARD, A_IN_OPEN_A)]
        check(fretla.marks("A") == expected, f"nine A cells: {fretla.marks('A')}")

        fretla.press(CLEAR)
        fretla.settle(lambda: fretla.cell(1, 5) == "")
        check(fretla.frets_empty(), "cleared neck")
        check(fretla.open_names() == OPEN_NAMES[OPEN_A], "names survive clearing")


def test_extra_arguments_are_ignored():
    with started(FRETLA, "--no-such-option", "A", "notes.txt", quit=True, what="with extra arguments: ") as fretla:
        check(title_of(fretla.window) == title(STANDARD), f"title with extra arguments {title_of(fretla.window)!r}")
        check(fretla.open_names() == OPEN_NAMES[STANDARD], "standard names with extra arguments")
        check(fretla.frets_empty(), "empty neck with extra arguments")


tests = [test_placement_and_frame, test_commands_through_accessibility, test_extra_arguments_are_ignored]
if not NO_WINDOW_MANAGER and not SMALL_SCREEN:
    tests.append(test_polite_close)
if FLOOR:
    tests.append(test_no_wait_for_the_frame)
if WINDOW_MANAGER == "openbox" and not SMALL_SCREEN:
    tests.append(test_busy_window_manager)
run_tests(tests)

"""Fretla's texts against what they sit on, in a light and a dark desktop scheme.

Run inside tests/desktop/with_desktop:  colour_scheme_test.py FRETLA
The dark scheme is GTK's own Adwaita:dark through Qt's GTK 3 platform theme,
as a GNOME user in a dark scheme runs it. Every note is marked, the window is
photographed from the X server, and each text's most contrasting ink pixel is
measured against the fixed colour it is drawn on (WCAG contrast ratio).
"""

import os
import subprocess
import sys

from fretla_desktop import Fretla, exit_status, geometry, start
import tally
from tally import run_tests

FRETLA = sys.argv[1]


def check(condition, what):
    """Every result is said, passing or not: the ratios are the record."""
    tally.check(condition, what, say_passes=True)


SMALL_TEXT = 4.5

# The client area at 96 dpi, in pixels (twips / 15).
CLIENT_HEIGHT = 160
BACKGROUND = (224, 224, 224)
WOOD = (255, 192, 128)
ROW_TOPS = [24, 40, 56, 72, 88, 104]
NAME_LEFT, NAME_WIDTH = 16, 17
FRET_CELL_LEFTS = [56, 104, 152, 200, 248, 296, 336, 376, 416, 456, 488, 520]
FRET_CELL_WIDTH = 9
NUMBER_TOP = 128
NUMBER_LEFTS = [64, 112, 160, 208, 256, 304, 344, 384, 424, 464, 496, 528]
CELL_HEIGHT = 17

# What GTK keeps to the end of the process is GTK's, not Fretla's: under a
# leak checker the dark run leaves it out (gtk_theme_leaks.supp).
GTK_LEAKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtk_theme_leaks.supp")
SCHEMES = {
    "light": {},
    "dark": {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark",
             "LSAN_OPTIONS": f"suppressions={GTK_LEAKS}:fast_unwind_on_malloc=0:print_suppressions=0"},
}


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def photograph(window):
    """The window's pixels as rows of (r, g, b), read from a binary PPM."""
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, offset = [], 0
    while len(fields) < 4:  # magic, width, height, maximum
        end = offset
        while ppm[end] not in b" \t\n":
            end += 1
        fields.append(ppm[offset:end])
        offset = end + 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    data = ppm[offset:]
    return [[tuple(data[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)] for y in range(height)]


# The lines a text may touch: the neck's border beside the names.
LINES = {(192, 64, 0), (128, 128, 128), (0, 0, 0)}


def best_ink(image, before, top_of_client, left, top, width, background):
    """Contrast against the background of the pixel in the box that stands out
    most from it, among those that changed since the photograph before (the
    ink of a letter, not the strings and dots under it) or, without one, that
    are not the colour of a line."""
    def ink(x, y):
        if before is not None:
            return image[y][x] != before[y][x]
        return image[y][x] not in LINES
    return max((contrast(image[top_of_client + y][x], background)
                for y in range(top, top + CELL_HEIGHT) for x in range(left, left + width)
                if ink(x, top_of_client + y)), default=1.0)


def test_scheme(name, environment):
    os.environ.update(environment)
    try:
        process, window = start(FRETLA)
    finally:
        for key in environment:
            del os.environ[key]
    try:
        measure(name, process, window)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def measure(name, process, window):
    fretla = Fretla(process.pid)
    fretla.settle(lambda: False)  # the first frame on the screen
    empty = photograph(window)
    for note in "CDEFGAB":
        fretla.press(note)
    fretla.settle(lambda: fretla.cell(3, 5) == "C")
    letters = [(s, p) for s in range(1, 7) for p in range(1, 13) if fretla.cell(s, p)]
    check(len(letters) == 42, f"{name}: seven letters on each string ({len(letters)})")
    fretla.settle(lambda: False)  # let the last marks reach the screen

    image = photograph(window)
    _, _, width, height = geometry(window)
    top_of_client = height - CLIENT_HEIGHT
    check(len(image) == height and len(image[0]) == width, f"{name}: photograph of {width}x{height}")

    # The scheme took hold: the menu bar is dark exactly in the dark scheme.
    menu_bar = [image[y][x] for y in range(2, top_of_client - 2) for x in range(width - 60, width - 2)]
    menu_light = sum(luminance(p) for p in menu_bar) / len(menu_bar)
    check((menu_light < 0.1) == (name == "dark"), f"{name}: menu bar luminance {menu_light:.2f}")
    check(image[top_of_client + 5][5] == BACKGROUND and image[top_of_client + 28][36] == WOOD,
          f"{name}: fixed background and wood")

    kinds = {
        "open-string names": [best_ink(image, None, top_of_client, NAME_LEFT, ROW_TOPS[s], NAME_WIDTH, BACKGROUND)
                              for s in range(6)],
        "fret letters": [best_ink(image, empty, top_of_client, FRET_CELL_LEFTS[p - 1], ROW_TOPS[s - 1], FRET_CELL_WIDTH,
                                  WOOD) for s, p in letters],
        "fret numbers": [best_ink(image, None, top_of_client, left, NUMBER_TOP, 9 if i < 9 else 17, BACKGROUND)
                         for i, left in enumerate(NUMBER_LEFTS)],
    }
    for kind, ratios in kinds.items():
        check(min(ratios) >= SMALL_TEXT, f"{name}: {kind} at least {min(ratios):.2f}:1")

    fretla.press("終了")
    check(exit_status(process) == 0, f"{name}: ends with status 0")


run_tests([(scheme, lambda scheme=scheme, environment=environment: test_scheme(scheme, environment))
           for scheme, environment in SCHEMES.items()])

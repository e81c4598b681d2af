"""Fretla's texts against what they sit on, in a light and a dark desktop scheme.

Run inside tests/desktop/with_desktop:  colour_scheme_test.py FRETLA
The dark scheme is GTK's own Adwaita:dark through Qt's GTK 3 platform theme,
as a GNOME user in a dark scheme runs it. Every note is marked, the window is
photographed from the X server, and each text's most contrasting ink pixel is
measured against the fixed colour it is drawn on (WCAG contrast ratio).
"""

import os
import sys

from fretla_desktop import contrast, geometry, luminance, photograph, started, wait_for
import tally
from tally import run_tests
from typed_facts import (BACKGROUND, BACKGROUND_POINT, CELL_HEIGHT, FRET_CELL_LEFTS, FRET_CELL_WIDTH, FRETS, LINES,
                         NAME_LEFT, NAME_WIDTH, NOTES, NUMBER_LEFTS, NUMBER_TOP, NUMBER_WIDTHS, ROW_TOPS, STRINGS, WOOD,
                         WOOD_POINT, client_size)

FRETLA = sys.argv[1]


def check(condition, what):
    """Every result is said, passing or not: the ratios are the record."""
    tally.check(condition, what, say_passes=True)


SMALL_TEXT = 4.5
CLIENT_HEIGHT = client_size()[1]
# How long the window may take to show what it was told to.
DRAWN_WITHIN = 10

# What GTK keeps to the end of the process is GTK's, not Fretla's: under a
# leak checker the dark run leaves it out (gtk_theme_leaks.supp).
GTK_LEAKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtk_theme_leaks.supp")
SCHEMES = {
    "light": {},
    "dark": {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark",
             "LSAN_OPTIONS": f"suppressions={GTK_LEAKS}:fast_unwind_on_malloc=0:print_suppressions=0"},
}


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


def photographed(window, shows, what):
    """The first photograph of the window that shows what it must: a
    window redrawn is photographed again until it does."""
    def shown():
        image = photograph(window)
        return image if shows(image) else None
    return wait_for(shown, what, DRAWN_WITHIN)


def at(image, point):
    x, y = point
    return image[image_top(image) + y][x]


def image_top(image):
    """The client area's top in a photograph of the window: below the menu bar."""
    return len(image) - CLIENT_HEIGHT


def names_drawn(image):
    return all(best_ink(image, None, image_top(image), NAME_LEFT, ROW_TOPS[s - 1], NAME_WIDTH, BACKGROUND) > 1
               for s in STRINGS)


def test_scheme(name, environment):
    with started(FRETLA, env=dict(os.environ, **environment), quit=True, what=f"{name}: ") as fretla:
        measure(name, fretla)


def measure(name, fretla):
    window = fretla.window
    empty = photographed(window, lambda image: at(image, WOOD_POINT) == WOOD and names_drawn(image),
                         f"{name}: the neck and the open strings' names drawn")
    for note in NOTES:
        fretla.press(note)
    marked = lambda: [(s, p) for s in STRINGS for p in FRETS if fretla.cell(s, p)]
    fretla.settle(lambda: len(marked()) == len(NOTES) * len(STRINGS))
    letters = marked()
    check(len(letters) == len(NOTES) * len(STRINGS), f"{name}: seven letters on each string ({len(letters)})")

    def letters_drawn(image):
        return all(best_ink(image, empty, image_top(image), FRET_CELL_LEFTS[p - 1], ROW_TOPS[s - 1], FRET_CELL_WIDTH,
                            WOOD) > 1 for s, p in letters)
    image = photographed(window, letters_drawn, f"{name}: the letters drawn")
    _, _, width, height = geometry(window)
    top_of_client = image_top(image)
    check(len(image) == height and len(image[0]) == width, f"{name}: photograph of {width}x{height}")

    # The scheme took hold: the menu bar is dark exactly in the dark scheme.
    menu_bar = [image[y][x] for y in range(2, top_of_client - 2) for x in range(width - 60, width - 2)]
    menu_light = sum(luminance(p) for p in menu_bar) / len(menu_bar)
    check((menu_light < 0.1) == (name == "dark"), f"{name}: menu bar luminance {menu_light:.2f}")
    check(at(image, BACKGROUND_POINT) == BACKGROUND and at(image, WOOD_POINT) == WOOD,
          f"{name}: fixed background and wood")

    kinds = {
        "open-string names": [best_ink(image, None, top_of_client, NAME_LEFT, ROW_TOPS[s - 1], NAME_WIDTH, BACKGROUND)
                              for s in STRINGS],
        "fret letters": [best_ink(image, empty, top_of_client, FRET_CELL_LEFTS[p - 1], ROW_TOPS[s - 1], FRET_CELL_WIDTH,
                                  WOOD) for s, p in letters],
        "fret numbers": [best_ink(image, None, top_of_client, left, NUMBER_TOP, width, BACKGROUND)
                         for left, width in zip(NUMBER_LEFTS, NUMBER_WIDTHS)],
    }
    for kind, ratios in kinds.items():
        check(min(ratios) >= SMALL_TEXT, f"{name}: {kind} at least {min(ratios):.2f}:1")


run_tests([(scheme, lambda scheme=scheme, environment=environment: test_scheme(scheme, environment))
           for scheme, environment in SCHEMES.items()])

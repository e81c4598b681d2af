"""The focus mark in a real window, photographed from the X server: a
command chosen with the keys (F10, the arrows, Return) leaves a frame round
the neck, one chosen with the mouse leaves the window as it was; the arrows
frame a cell, and Escape goes back to the neck's frame.

Run inside tests/desktop/with_desktop:  focus_mark_test.py FRETLA
With FRETLA_FOCUS_PHOTOGRAPHS set to a directory, each photograph is left
there as a PNG to look at.
"""

import os
import subprocess
import sys

import pyatspi

from fretla_desktop import click, contrast, make_active, photograph, started, type_keys, wait_for
from tally import check, run_tests
from typed_facts import (BACKGROUND, CELL_HEIGHT, FRET_CELL_LEFTS, FRET_CELL_WIDTH, FRETS_OF, NAME_LEFT, NAME_WIDTH,
                         NOTE, ROW_TOPS, STANDARD, client_size)

FRETLA = sys.argv[1]
PHOTOGRAPHS = os.environ.get("FRETLA_FOCUS_PHOTOGRAPHS")
CLIENT_WIDTH, CLIENT_HEIGHT = client_size()
# The neck's mark runs round the client area within this many pixels of its
# edges, where nothing else is drawn; a cell's reaches this far round it.
NECK_MARK_REACH = 5
CELL_MARK_REACH = 4
MARK_CONTRAST = 3
MARK_WIDTH = 2
DRAWN_WITHIN = 10


def client(image):
    """The client area of a photograph of the window, below the menu bar."""
    return [row[:CLIENT_WIDTH] for row in image[len(image) - CLIENT_HEIGHT:]]


def in_band(x, y):
    return min(x, y, CLIENT_WIDTH - 1 - x, CLIENT_HEIGHT - 1 - y) < NECK_MARK_REACH


def neck_mark(area):
    """The neck's frame as photographed: its colour, its least width across
    the middle of its four sides and its contrast with the background; None
    where the band round the neck is the background all through."""
    marked = {area[y][x] for y in range(CLIENT_HEIGHT) for x in range(CLIENT_WIDTH)
              if in_band(x, y) and area[y][x] != BACKGROUND}
    if not marked:
        return None
    if len(marked) != 1:
        return sorted(marked)[:4], 0, 1.0
    colour = marked.pop()
    middle_x, middle_y = CLIENT_WIDTH // 2, CLIENT_HEIGHT // 2
    reach = range(NECK_MARK_REACH)
    sides = [[area[y][middle_x] for y in reach], [area[CLIENT_HEIGHT - 1 - y][middle_x] for y in reach],
             [area[middle_y][x] for x in reach], [area[middle_y][CLIENT_WIDTH - 1 - x] for x in reach]]
    return colour, min(side.count(colour) for side in sides), round(contrast(colour, BACKGROUND), 2)


def changed(before, after, outside=()):
    """Pixels of the client area that differ, but for those in the boxes (left, top, width, height)."""
    inside = lambda x, y: any(left <= x < left + w and top <= y < top + h for left, top, w, h in outside)
    return [(x, y) for y in range(CLIENT_HEIGHT) for x in range(CLIENT_WIDTH)
            if before[y][x] != after[y][x] and not inside(x, y)]


def photographed(fretla, shows, what, name):
    """The first photograph of the client area that shows what it must."""
    def shown():
        area = client(photograph(fretla.window))
        return area if shows(area) else None
    area = wait_for(shown, what, DRAWN_WITHIN)
    if PHOTOGRAPHS:
        subprocess.run(["import", "-window", fretla.window, os.path.join(PHOTOGRAPHS, name + ".png")], check=True)
    return area


def centre(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def choose_with_mouse(fretla, menu_caption, item_caption):
    """Clicks the menu's caption in the menu bar, then the item, as a mouse user does."""
    menu = next(m for m in fretla.menu_bar if m.name == menu_caption)
    click(*centre(menu))
    wait_for(lambda: showing(menu[0]), f"{menu_caption} to open")
    click(*centre(fretla.item(item_caption)))
    wait_for(lambda: not showing(menu[0]), f"{menu_caption} to close")


def fret_cells(frets):
    """The boxes of the cells at these frets, strings 1 to 6."""
    return [(FRET_CELL_LEFTS[fret - 1], ROW_TOPS[row], FRET_CELL_WIDTH, CELL_HEIGHT)
            for row, fret in enumerate(frets)]


def drawn(before, cells):
    """Whether each of the cells (left, top, width, height) has changed since before."""
    return lambda area: all(any(area[top + y][left + x] != before[top + y][left + x]
                                for y in range(height) for x in range(width)) for left, top, width, height in cells)


# The band round the neck as four boxes.
BAND = [(0, 0, CLIENT_WIDTH, NECK_MARK_REACH), (0, CLIENT_HEIGHT - NECK_MARK_REACH, CLIENT_WIDTH, NECK_MARK_REACH),
        (0, 0, NECK_MARK_REACH, CLIENT_HEIGHT), (CLIENT_WIDTH - NECK_MARK_REACH, 0, NECK_MARK_REACH, CLIENT_HEIGHT)]
FIRST_NAME = (NAME_LEFT - CELL_MARK_REACH, ROW_TOPS[0] - CELL_MARK_REACH, NAME_WIDTH + 2 * CELL_MARK_REACH,
              CELL_HEIGHT + 2 * CELL_MARK_REACH)


def test_keys_mark_the_neck_and_the_mouse_does_not():
    with started(FRETLA, quit=True) as fretla:
        make_active(fretla.window)
        wait_for(lambda: fretla.frame.getState().contains(pyatspi.STATE_ACTIVE), "Fretla to know it is active")
        names_drawn = lambda area: all(any(area[ROW_TOPS[row] + y][NAME_LEFT + x] != BACKGROUND
                                               for y in range(CELL_HEIGHT) for x in range(NAME_WIDTH))
                                           for row in range(6))
        start = photographed(fretla, names_drawn, "the open strings' names drawn", "1-start")
        check(neck_mark(start) is None, f"at start no mark round the neck: {neck_mark(start)}", say_passes=True)

        choose_with_mouse(fretla, NOTE, "A")
        a_cells = fret_cells(FRETS_OF[STANDARD, "A"])
        after_a = photographed(fretla, drawn(start, a_cells), "A drawn after the mouse chose it", "2-mouse-A")
        stray = changed(start, after_a, a_cells)
        check(not stray, f"ノート → A with the mouse changes A's six cells and nothing else: {stray[:5]}",
              say_passes=True)

        type_keys("F10", "Left", "Up", "Return")
        keyed = photographed(fretla, lambda area: neck_mark(area) is not None,
                             "a mark round the neck after F10 Left Up Return", "3-keys-B")
        mark = neck_mark(keyed)
        check(mark[1] >= MARK_WIDTH and mark[2] >= MARK_CONTRAST,
              f"ノート → B with F10 Left Up Return marks the neck: colour, width, contrast {mark}", say_passes=True)

        choose_with_mouse(fretla, NOTE, "C")
        unmarked = photographed(fretla, lambda area: neck_mark(area) is None,
                                "no mark once the mouse chose ノート → C", "4-mouse-C")
        letters = [box for note in "ABC" for box in fret_cells(FRETS_OF[STANDARD, note])]
        stray = changed(start, unmarked, letters)
        check(not stray, f"after ノート → C with the mouse, no mark, all but the letters as at start: {stray[:5]}",
              say_passes=True)

        type_keys("Down")
        on_cell = photographed(fretla, lambda area: bool(changed(unmarked, area)),
                               "a mark round the first string's name after Down", "5-down")
        stray = changed(unmarked, on_cell, [FIRST_NAME])
        check(not stray and neck_mark(on_cell) is None,
              f"Down marks the first string's name, and nothing else: {stray[:5]}", say_passes=True)

        type_keys("Escape")
        back = photographed(fretla, lambda area: neck_mark(area) is not None,
                            "the neck marked again after Escape", "6-escape")
        stray = changed(unmarked, back, BAND)
        check(neck_mark(back) == mark and not stray,
              f"Escape goes back to the neck's mark {neck_mark(back)}, the cell's gone: {stray[:5]}", say_passes=True)


run_tests([test_keys_mark_the_neck_and_the_mouse_does_not])

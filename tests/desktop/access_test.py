"""Fretla without a mouse, in a real window: the keys go to the X server as
a user types them, and what they did is read back over the accessibility
bus, which is also what a screen reader hears of each cell.

Run inside tests/desktop/with_desktop:  access_test.py FRETLA
"""

import re
import sys

import pyatspi

from fretla_desktop import active_window, in_tuning, run, running, title_of, wait_for
from tally import check, run_tests
from typed_facts import (CLEAR, FILE, FRETS_OF, NOTE, NOTES, OPEN_A, OPEN_NAMES, POSITIONS, QUIT, STANDARD, STRINGS,
                         TUNE, place, title)

FRETLA = sys.argv[1]
A_IN_STANDARD, B_IN_STANDARD = FRETS_OF[STANDARD, "A"], FRETS_OF[STANDARD, "B"]


def board(fretla):
    """All a command can change: the cells, the title and the checked tuning."""
    return fretla.cells(), fretla.frame.name, fretla.tunings_checked()


def open_menu(fretla):
    """The caption of the menu whose popup shows and of its highlighted item; None where there is none."""
    for menu in fretla.menu_bar:
        popup = menu[0]
        if popup.getState().contains(pyatspi.STATE_SHOWING):
            highlighted = [item.name for item in popup if item.getState().contains(pyatspi.STATE_FOCUSED)]
            return menu.name, highlighted[0] if highlighted else None
    return None, None


def type_keys(fretla, steps):
    """Types each key and waits for the menu it should leave open, with the item highlighted."""
    for key, menu, item in steps:
        run("xdotool", "key", key)
        try:
            wait_for(lambda: open_menu(fretla) == (menu, item), "", seconds=5)
        except TimeoutError:
            check(False, f"{key} opens {menu} at {item}, not {open_menu(fretla)}")
            return


def focus(window, fretla):
    # XTEST keys go to the focused window, as a user's do.
    run("xdotool", "windowactivate", "--sync", window)
    wait_for(lambda: active_window() == int(window), "the window to have the focus")
    wait_for(lambda: fretla.frame.getState().contains(pyatspi.STATE_ACTIVE), "Fretla to know it is active")


F10 = [("F10", FILE, CLEAR)]
CLOSED = (None, None)


def test_keyboard():
    with running(FRETLA) as fretla:
        focus(fretla.window, fretla)

        # Nothing is bound to a key but F10: no access keys, no shortcuts.
        for menu in fretla.menu_bar:
            for accessible in [menu, *menu[0]]:
                binding = accessible.queryAction().getKeyBinding(0)
                check(binding == "" and "&" not in accessible.name, f"{accessible.name}: no key of its own, {binding!r}")

        start_board = board(fretla)
        type_keys(fretla, F10 + [("Escape", *CLOSED)])
        check(board(fretla) == start_board, "F10 Escape closes the menu and runs nothing")
        # The first Escape leaves the menu bar selected, the second leaves it;
        # Return then opens nothing. The keys reach the window in order: once
        # F10 after them opens ファイル afresh, Return has had its effect.
        type_keys(fretla, [("Escape", *CLOSED), ("Return", *CLOSED)] + F10)
        check(board(fretla) == start_board, "Escape Escape Return runs nothing")
        type_keys(fretla, [("Escape", *CLOSED), ("Escape", *CLOSED)])

        downs = [("Down", NOTE, note) for note in NOTES[1:NOTES.index("A") + 1]]
        type_keys(fretla, F10 + [("Right", TUNE, STANDARD), ("Right", NOTE, NOTES[0]), *downs, ("Return", *CLOSED)])
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        check(fretla.marks("A") == [[f] for f in A_IN_STANDARD], f"F10 Right Right Down x5 Return marks A: "
              f"{fretla.marks('A')}")

        # Left from the first menu wraps to the last, Up from the first item to the last.
        type_keys(fretla, F10 + [("Left", NOTE, NOTES[0]), ("Up", NOTE, NOTES[-1]), ("Return", *CLOSED)])
        fretla.settle(lambda: fretla.cell(1, 7) == "B")
        check(fretla.marks("B") == [[f] for f in B_IN_STANDARD], f"F10 Left Up Return marks B: {fretla.marks('B')}")
        check(fretla.marks("A") == [[f] for f in A_IN_STANDARD], "A stays marked")

        type_keys(fretla, F10 + [("Return", *CLOSED)])
        fretla.settle(lambda: fretla.cell(1, 5) == "")
        check(fretla.frets_empty(), f"F10 Return runs {CLEAR}")
        check(fretla.open_names() == OPEN_NAMES[STANDARD], "names survive clearing")

        # Typed in one go, as a user who knows the way does.
        run("xdotool", "key", "F10", "Right", "Down", "Return")
        fretla.settle(lambda: in_tuning(fretla, OPEN_A))
        check(board(fretla)[1:] == (title(OPEN_A), [OPEN_A]), f"F10 Right Down Return: {board(fretla)[1:]}")
        check(fretla.open_names() == OPEN_NAMES[OPEN_A], "open A names")
        check(title_of(fretla.window) == title(OPEN_A), f"window title {title_of(fretla.window)!r}")
        check(open_menu(fretla) == CLOSED, "no menu left open")

        fretla.closing("F10 Down Return runs 終了:")
        type_keys(fretla, F10 + [("Down", FILE, QUIT), ("Return", *CLOSED)])


PLACE = re.compile(r"([1-6])弦 (?:開放|([1-9]|1[0-2])フレット)")


def shown(accessible):
    """What a cell shows, read through its Text interface; a fret number's is its name."""
    if "Text" in pyatspi.listInterfaces(accessible):
        return accessible.queryText().getText(0, -1)
    return accessible.name


def test_cells_say_where_they_lie():
    with running(FRETLA) as fretla:
        fretla.press("A")
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        labels = list(fretla.neck)
        spoken = {label.description: shown(label) for label in labels}

        # What a screen reader says: the cell's text as its name, then its place.
        typed = {place(1, 0): "E", place(2, 0): "B", place(6, 0): "E", place(1, 5): "A", place(2, 10): "A",
                 place(3, 2): "A", place(5, 12): "A", place(1, 6): "", place(6, 1): ""}
        for description, name in typed.items():
            check(spoken.get(description) == name, f"{description} reads {name!r}, not {spoken.get(description)!r}")
        check(all(label.name == shown(label) for label in labels), "every text is its own name")

        # Every cell names the row and column where it is drawn: strings from
        # the top, positions from the left, the open string left of fret 1.
        # The fret numbers are the row below the neck and name no place.
        extents = {id(label): label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for label in labels}
        tops = sorted({extents[id(label)].y for label in labels})
        check(len(labels) == 90 and len(tops) == 7, f"{len(labels)} labels in {len(tops)} rows")
        for row, top in enumerate(tops, start=1):
            cells = sorted((label for label in labels if extents[id(label)].y == top), key=lambda l: extents[id(l)].x)
            if row == 7:
                check([shown(label) for label in cells] == [str(n) for n in range(1, 13)], "fret numbers below the neck")
                check(all(label.description == "" for label in cells), "fret numbers have no description")
                continue
            places = [PLACE.fullmatch(label.description) for label in cells]
            check(all(places) and len(cells) == len(POSITIONS), f"string {row}: {[label.description for label in cells]}")
            check([(int(p.group(1)), int(p.group(2) or 0)) for p in places if p] == [(row, n) for n in POSITIONS],
                  f"string {row} described in place: {[label.description for label in cells]}")
        check(len(spoken) == len(STRINGS) * len(POSITIONS) + 1,
              f"78 different descriptions and the fret numbers' empty one: {len(spoken)}")


tests = [test_keyboard, test_cells_say_where_they_lie]
run_tests(tests)

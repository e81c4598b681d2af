"""Fretla without a mouse, in a real window: the keys go to the X server as
a user types them, and what they did is read back over the accessibility
bus, which is also what a screen reader hears of each cell.

Run inside tests/desktop/with_desktop:  access_test.py FRETLA
"""

import re
import sys

import pyatspi

from fretla_desktop import Fretla, exit_status, marks, run, start, title_of, wait_for
from tally import check, run_tests

FRETLA = sys.argv[1]

STANDARD_NAMES = ["E", "B", "G", "D", "A", "E"]
OPEN_A_NAMES = ["E", "C#", "A", "E", "A", "E"]
A_IN_STANDARD = [5, 10, 2, 7, 12, 5]  # frets on strings 1 to 6
B_IN_STANDARD = [7, 12, 4, 9, 2, 7]

def board(fretla):
    """All a command can change: the cells, the title and the checked tuning."""
    tunings = [caption for caption in ("ノーマル", "オープンＡ", "オープンＧ") if fretla.checked(caption)]
    return fretla.cells(), fretla.frame.name, tunings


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
    wait_for(lambda: run("xdotool", "getactivewindow").strip() == window, "the window to have the focus")
    wait_for(lambda: fretla.frame.getState().contains(pyatspi.STATE_ACTIVE), "Fretla to know it is active")


FILE, TUNE, NOTE = "ファイル", "チューニング", "ノート"
F10 = [("F10", FILE, "クリア")]
CLOSED = (None, None)


def test_keyboard():
    process, window = start(FRETLA)
    fretla = Fretla(process.pid)
    focus(window, fretla)

    # Nothing is bound to a key but F10: no access keys, no shortcuts.
    for menu in fretla.menu_bar:
        for accessible in [menu, *menu[0]]:
            binding = accessible.queryAction().getKeyBinding(0)
            check(binding == "" and "&" not in accessible.name, f"{accessible.name}: no key of its own, {binding!r}")

    start_board = board(fretla)
    type_keys(fretla, F10 + [("Escape", *CLOSED)])
    check(board(fretla) == start_board, "F10 Escape closes the menu and runs nothing")
    # The first Escape leaves the menu bar selected, the second leaves it;
    # Return then opens nothing.
    run("xdotool", "key", "Escape", "Return")
    fretla.settle(lambda: open_menu(fretla) != CLOSED)
    check(open_menu(fretla) == CLOSED, f"after two Escapes Return opens nothing: {open_menu(fretla)}")
    check(board(fretla) == start_board, "Escape Escape Return runs nothing")

    downs = [("Down", NOTE, note) for note in "DEFGA"]
    type_keys(fretla, F10 + [("Right", TUNE, "ノーマル"), ("Right", NOTE, "C"), *downs, ("Return", *CLOSED)])
    fretla.settle(lambda: fretla.cell(1, 5) == "A")
    check(marks(fretla, "A") == [[f] for f in A_IN_STANDARD], f"F10 Right Right Down x5 Return marks A: "
          f"{marks(fretla, 'A')}")

    # Left from the first menu wraps to the last, Up from the first item to the last.
    type_keys(fretla, F10 + [("Left", NOTE, "C"), ("Up", NOTE, "B"), ("Return", *CLOSED)])
    fretla.settle(lambda: fretla.cell(1, 7) == "B")
    check(marks(fretla, "B") == [[f] for f in B_IN_STANDARD], f"F10 Left Up Return marks B: {marks(fretla, 'B')}")
    check(marks(fretla, "A") == [[f] for f in A_IN_STANDARD], "A stays marked")

    type_keys(fretla, F10 + [("Return", *CLOSED)])
    fretla.settle(lambda: fretla.cell(1, 5) == "")
    check(all(fretla.cell(s, p) == "" for s in range(1, 7) for p in range(1, 13)), "F10 Return runs クリア")
    check([fretla.cell(s, 0) for s in range(1, 7)] == STANDARD_NAMES, "names survive clearing")

    # Typed in one go, as a user who knows the way does.
    run("xdotool", "key", "F10", "Right", "Down", "Return")
    fretla.settle(lambda: fretla.checked("オープンＡ"))
    check(board(fretla)[1:] == ("Fretla(オープンＡ)", ["オープンＡ"]), f"F10 Right Down Return: {board(fretla)[1:]}")
    check([fretla.cell(s, 0) for s in range(1, 7)] == OPEN_A_NAMES, "open A names")
    check(title_of(window) == "Fretla(オープンＡ)", f"window title {title_of(window)!r}")
    check(open_menu(fretla) == CLOSED, "no menu left open")

    type_keys(fretla, F10 + [("Down", FILE, "終了"), ("Return", *CLOSED)])
    status = exit_status(process)
    check(status == 0, f"F10 Down Return runs 終了: status 0, not {status}")


PLACE = re.compile(r"([1-6])弦 (?:開放|([1-9]|1[0-2])フレット)")


def shown(accessible):
    """What a cell shows, read through its Text interface; a fret number's is its name."""
    if "Text" in pyatspi.listInterfaces(accessible):
        return accessible.queryText().getText(0, -1)
    return accessible.name


def test_cells_say_where_they_lie():
    process, _ = start(FRETLA)
    fretla = Fretla(process.pid)
    fretla.press("A")
    fretla.settle(lambda: fretla.cell(1, 5) == "A")
    labels = list(fretla.neck)
    spoken = {label.description: shown(label) for label in labels}

    # What a screen reader says: the cell's text as its name, then its place.
    typed = {"1弦 開放": "E", "2弦 開放": "B", "6弦 開放": "E", "1弦 5フレット": "A", "2弦 10フレット": "A",
             "3弦 2フレット": "A", "5弦 12フレット": "A", "1弦 6フレット": "", "6弦 1フレット": ""}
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
        check(all(places) and len(cells) == 13, f"string {row}: {[label.description for label in cells]}")
        check([(int(p.group(1)), int(p.group(2) or 0)) for p in places if p] == [(row, n) for n in range(13)],
              f"string {row} described in place: {[label.description for label in cells]}")
    check(len(spoken) == 79, f"78 different descriptions and the fret numbers' empty one: {len(spoken)}")

    fretla.press("終了")
    check(exit_status(process) == 0, "ends with status 0")


tests = [test_keyboard, test_cells_say_where_they_lie]
run_tests(tests)

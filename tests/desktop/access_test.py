"""Fretla without a mouse, in a real window: the keys go to the X server as
a user types them, and what they did is read back over the accessibility
bus, which is also what a screen reader hears of each cell.

Run inside tests/desktop/with_desktop:  access_test.py FRETLA
"""

import re
import sys
import time

import gi
import pyatspi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from fretla_desktop import in_tuning, make_active, started, title_of, type_keys, wait_for
from tally import check, run_tests
from typed_facts import (CLEAR, FILE, FRETS_OF, NOTE, NOTES, OPEN_A, OPEN_NAMES, POSITIONS, QUIT, STANDARD, STRINGS,
                         TUNE, place, said, said_title, title)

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


def walk_menus(fretla, steps):
    """Types each key and waits for the menu it should leave open, with the item highlighted."""
    for key, menu, item in steps:
        type_keys(key)
        try:
            wait_for(lambda: open_menu(fretla) == (menu, said(item)), "", seconds=5)
        except TimeoutError:
            check(False, f"{key} opens {menu} at {item}, not {open_menu(fretla)}")
            return


def focus(window, fretla):
    # XTEST keys go to the focused window, as a user's do.
    make_active(window)
    wait_for(lambda: fretla.frame.getState().contains(pyatspi.STATE_ACTIVE), "Fretla to know it is active")


F10 = [("F10", FILE, CLEAR)]
CLOSED = (None, None)


def test_keyboard():
    with started(FRETLA, quit=True) as fretla:
        focus(fretla.window, fretla)

        # Nothing is bound to a key but F10: no access keys, no shortcuts.
        for menu in fretla.menu_bar:
            for accessible in [menu, *menu[0]]:
                binding = accessible.queryAction().getKeyBinding(0)
                check(binding == "" and "&" not in accessible.name, f"{accessible.name}: no key of its own, {binding!r}")

        start_board = board(fretla)
        walk_menus(fretla, F10 + [("Escape", *CLOSED)])
        check(board(fretla) == start_board, "F10 Escape closes the menu and runs nothing")
        # The first Escape leaves the menu bar selected, the second leaves it;
        # Return then opens nothing. The keys reach the window in order: once
        # F10 after them opens ファイル afresh, Return has had its effect.
        walk_menus(fretla, [("Escape", *CLOSED), ("Return", *CLOSED)] + F10)
        check(board(fretla) == start_board, "Escape Escape Return runs nothing")
        walk_menus(fretla, [("Escape", *CLOSED), ("Escape", *CLOSED)])

        downs = [("Down", NOTE, note) for note in NOTES[1:NOTES.index("A") + 1]]
        walk_menus(fretla, F10 + [("Right", TUNE, STANDARD), ("Right", NOTE, NOTES[0]), *downs, ("Return", *CLOSED)])
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        check(fretla.marks("A") == [[f] for f in A_IN_STANDARD], f"F10 Right Right Down x5 Return marks A: "
              f"{fretla.marks('A')}")

        # Left from the first menu wraps to the last, Up from the first item to the last.
        walk_menus(fretla, F10 + [("Left", NOTE, NOTES[0]), ("Up", NOTE, NOTES[-1]), ("Return", *CLOSED)])
        fretla.settle(lambda: fretla.cell(1, 7) == "B")
        check(fretla.marks("B") == [[f] for f in B_IN_STANDARD], f"F10 Left Up Return marks B: {fretla.marks('B')}")
        check(fretla.marks("A") == [[f] for f in A_IN_STANDARD], "A stays marked")

        walk_menus(fretla, F10 + [("Return", *CLOSED)])
        fretla.settle(lambda: fretla.cell(1, 5) == "")
        check(fretla.frets_empty(), f"F10 Return runs {CLEAR}")
        check(fretla.open_names() == OPEN_NAMES[STANDARD], "names survive clearing")

        # Typed in one go, as a user who knows the way does.
        type_keys("F10", "Right", "Down", "Return")
        fretla.settle(lambda: in_tuning(fretla, OPEN_A))
        check(board(fretla)[1:] == (said_title(OPEN_A), [OPEN_A]), f"F10 Right Down Return: {board(fretla)[1:]}")
        check(fretla.open_names() == OPEN_NAMES[OPEN_A], "open A names")
        check(title_of(fretla.window) == title(OPEN_A), f"window title {title_of(fretla.window)!r}")
        check(open_menu(fretla) == CLOSED, "no menu left open")

        # The program ends on Return, menus and all: its exit status tells.
        walk_menus(fretla, F10 + [("Down", FILE, QUIT)])
        fretla.closing("F10 Down Return runs 終了:")
        type_keys("Return")


PLACE = re.compile(r"(?:([A-G](?: シャープ)?) )?([1-6])げん (?:かいほう|([1-9]|1[0-2])フレット)")


def test_cells_say_where_they_lie():
    with started(FRETLA, quit=True) as fretla:
        fretla.press("A")
        fretla.settle(lambda: fretla.cell(1, 5) == "A")
        # The cells and the fret numbers; the neck's last part is the whole
        # neck in one line, for Home.
        labels = [label for label in fretla.neck if label.getRoleName() != "paragraph"]

        # What a screen reader says and a braille display shows: the
        # letter, if any, then the place, in one name.
        names = {label.name for label in labels}
        typed = [f"E {place(1, 0)}", f"B {place(2, 0)}", f"E {place(6, 0)}", f"A {place(1, 5)}",
                 f"A {place(2, 10)}", f"A {place(3, 2)}", f"A {place(5, 12)}", place(1, 6), place(6, 1)]
        for name in typed:
            check(name in names, f"a cell reads {name!r}")
        check(all(label.description == "" for label in labels), "no description besides")

        # Every cell names the row and column where it is drawn: strings from
        # the top, positions from the left, the open string left of fret 1.
        # The fret numbers are the row below the neck and name no place.
        extents = {id(label): label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for label in labels}
        tops = sorted({extents[id(label)].y for label in labels})
        check(len(labels) == 90 and len(tops) == 7, f"{len(labels)} labels in {len(tops)} rows")
        for row, top in enumerate(tops, start=1):
            cells = sorted((label for label in labels if extents[id(label)].y == top), key=lambda l: extents[id(l)].x)
            if row == 7:
                check([label.name for label in cells] == [str(n) for n in range(1, 13)], "fret numbers below the neck")
                continue
            places = [PLACE.fullmatch(label.name) for label in cells]
            check(all(places) and len(cells) == len(POSITIONS), f"string {row}: {[label.name for label in cells]}")
            check([(int(p.group(2)), int(p.group(3) or 0)) for p in places if p] == [(row, n) for n in POSITIONS],
                  f"string {row} named in place: {[label.name for label in cells]}")


class Heard:
    """What Fretla tells a screen reader, event by event, over the accessibility bus."""

    TYPES = ["object:property-change:accessible-name", "object:property-change:accessible-description",
             "object:state-changed:focused", "focus:", "object:text-changed", "object:text-caret-moved",
             "window:activate", "window:deactivate"]

    def __init__(self, fretla):
        self.fretla = fretla
        self.events = []
        self.listener = Atspi.EventListener.new(self.heard)
        for kind in self.TYPES:
            self.listener.register(kind)

    def heard(self, event):
        try:
            if event.source.get_application().get_process_id() != self.fretla.process.pid:
                return
            self.events.append((event.type, event.detail1, event.source.get_role_name(), event.source.get_name()))
        except GLib.Error:
            pass

    def pump(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def during(self, keys, until):
        """The events after the keys, once until holds for them and a moment
        more has brought nothing new."""
        return self.during_call(lambda: type_keys(*keys.split()), until)

    def during_call(self, action, until):
        """The events after the action, as after keys."""
        self.pump()
        self.events.clear()
        action()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not until(self.events):
            self.pump()
            time.sleep(0.02)
        quiet = time.monotonic() + 0.5  # named: nothing announces that nothing more is coming
        while time.monotonic() < quiet:
            self.pump()
            time.sleep(0.02)
        return list(self.events)

    def close(self):
        for kind in self.TYPES:
            self.listener.deregister(kind)


def test_each_command_told_once():
    """A note tells each cell it changes and then that the focus is back on
    the neck, once: nothing for the neck while the menus are open, no
    description rewritten cell by cell, and the window is not activated anew
    by its own menus. A reader that has not read a cell is told nothing of
    it, even where it was given the cell, and finds it as it is. Another
    window taking the focus and giving it back is told."""
    a, e = FRETS_OF[STANDARD, "A"], FRETS_OF[STANDARD, "E"]
    note_a, note_e = "F10 Left Up Up Return", "F10 Left Up Up Up Up Up Return"
    names = lambda events: sorted(name for kind, _, _, name in events if kind.endswith("accessible-name"))
    focused = lambda events: [name for kind, up, _, name in events if kind == "object:state-changed:focused" and up]
    windows = lambda events: [kind for kind, *_ in events if kind.startswith("window:")]
    board_with_a = [[OPEN_NAMES[STANDARD][s - 1] if p == 0 else "A" if p == a[s - 1] else "" for p in POSITIONS]
                    for s in STRINGS]
    with started(FRETLA, quit=True) as fretla:
        focus(fretla.window, fretla)
        heard = Heard(fretla)
        try:
            # Qt 6.8 hands the reader each cell as it is made, Qt 6.4 only
            # when asked; either way no name of a cell has been read yet.
            events = heard.during(note_a, lambda events: "ネック" in focused(events))
            check(names(events) == [], f"no cell told before its name is read: {names(events)}")
            check(windows(events) == [], f"the window not activated by its own menu: {windows(events)}")
            check(fretla.cells() == board_with_a, f"the cells read as they are: {fretla.cells()}")
            steps = [(note_e, [f"E {place(s, f)}" for s, f in zip(STRINGS, e)]),
                     ("F10 Return", sorted([place(s, f) for s, f in zip(STRINGS, a)]
                                           + [place(s, f) for s, f in zip(STRINGS, e)]))]
            for keys, changed in steps:
                events = heard.during(keys, lambda events: "ネック" in focused(events))
                print(f"{keys}: {len(events)} events: {events}", flush=True)
                check(names(events) == sorted(changed), f"{keys}: the changed cells, each once: {names(events)}")
                check(focused(events)[-1:] == ["ネック"] and focused(events).count("ネック") == 1,
                      f"{keys}: the neck's focus told once, last: {focused(events)}")
                check(not any(kind.endswith("description") for kind, *_ in events), f"{keys}: no description")
                check(windows(events) == [], f"{keys}: the window not activated by its own menu: {windows(events)}")

            events = heard.during("F10 Right Right Left Left", lambda events: False)
            check("ネック" not in focused(events), f"from menu to menu the neck is not told: {focused(events)}")
            events += heard.during("Escape Escape", lambda events: "ネック" in focused(events))
            check(windows(events) == [], f"nor by going from menu to menu: {windows(events)}")

            with started(FRETLA, quit=True) as other:
                # The window manager may or may not give a new window the focus.
                heard.during_call(lambda: make_active(fretla.window), lambda events: False)
                events = heard.during_call(lambda: make_active(other.window),
                                           lambda events: "window:deactivate" in windows(events))
                check(windows(events) == ["window:deactivate"], f"another window takes the focus: {windows(events)}")
                events = heard.during_call(lambda: make_active(fretla.window),
                                           lambda events: "window:activate" in windows(events))
                check(windows(events) == ["window:activate"], f"and gives it back: {windows(events)}")
        finally:
            heard.close()


tests = [test_keyboard, test_cells_say_where_they_lie, test_each_command_told_once]
run_tests(tests)

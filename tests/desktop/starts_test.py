"""An installed Fretla starts from where it was put and works.

Run inside tests/desktop/with_desktop:  starts_test.py FRETLA
"""

import sys

from fretla_desktop import Fretla, exit_status, start, title_of
from tally import check, run_tests

G_IN_STANDARD = [3, 8, 12, 5, 10, 3]  # frets on strings 1 to 6


def test_starts_and_works():
    process, window = start(sys.argv[1])
    fretla = Fretla(process.pid)
    fretla.press("G")
    fretla.settle(lambda: fretla.cell(1, 3) == "G")
    check(title_of(window) == "Fretla(ノーマル)", f"title {title_of(window)!r}")
    g_marks = [[p for p in range(1, 13) if fretla.cell(s, p) == "G"] for s in range(1, 7)]
    check(g_marks == [[f] for f in G_IN_STANDARD], f"G marked: {g_marks}")
    fretla.press("終了")
    status = exit_status(process)
    check(status == 0, f"ends with status 0, not {status}")


run_tests([test_starts_and_works])

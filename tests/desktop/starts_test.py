"""An installed Fretla starts from where it was put and works.

Run inside tests/desktop/with_desktop:  starts_test.py FRETLA
"""

import sys

from fretla_desktop import started, title_of
from tally import check, run_tests
from typed_facts import FRETS_OF, STANDARD, title


def test_starts_and_works():
    with started(sys.argv[1], quit=True) as fretla:
        fretla.press("G")
        fretla.settle(lambda: fretla.cell(1, 3) == "G")
        check(title_of(fretla.window) == title(STANDARD), f"title {title_of(fretla.window)!r}")
        check(fretla.marks("G") == [[f] for f in FRETS_OF[STANDARD, "G"]], f"G marked: {fretla.marks('G')}")


run_tests([test_starts_and_works])

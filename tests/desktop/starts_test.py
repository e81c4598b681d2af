"""An installed Fretla starts from where it was put and works.

Run inside tests/desktop/with_desktop:  starts_test.py FRETLA
"""

import sys

from fretla_desktop import Fretla, exit_status, start, title_of

G_IN_STANDARD = [3, 8, 12, 5, 10, 3]  # frets on strings 1 to 6

process, window = start(sys.argv[1])
fretla = Fretla(process.pid)
fretla.press("G")
fretla.settle(lambda: fretla.cell(1, 3) == "G")
results = {
    "title": title_of(window) == "Fretla(ノーマル)",
    "G marked": [[p for p in range(1, 13) if fretla.cell(s, p) == "G"] for s in range(1, 7)]
    == [[f] for f in G_IN_STANDARD],
}
fretla.press("終了")
results["ends with status 0"] = exit_status(process) == 0
for name, ok in results.items():
    if not ok:
        print(f"FAIL: {name}")
failed = sum(not ok for ok in results.values())
print(f"{len(results) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)

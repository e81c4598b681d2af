"""Opens Fretla, marks A and saves a picture of the window and its frame.

Run inside tests/desktop/with_desktop:  screenshot.py FRETLA OUTPUT.png
"""

import sys

from fretla_desktop import outer_geometry, run, started
from tally import finish

fretla_path, output = sys.argv[1], sys.argv[2]
with started(fretla_path, quit=True) as fretla:
    fretla.press("A")
    fretla.settle(lambda: fretla.cell(1, 5) == "A")
    x, y, width, height = outer_geometry(fretla.window)
    run("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", output)
finish()

"""Opens Fretla, marks A and saves a picture of the window and its frame.

Run inside tests/desktop/with_desktop:  screenshot.py FRETLA OUTPUT.png
"""

import sys

from fretla_desktop import Fretla, frame_extents, geometry, run, start

fretla_path, output = sys.argv[1], sys.argv[2]
process, window = start(fretla_path)
fretla = Fretla(process.pid)
fretla.press("A")
fretla.settle(lambda: fretla.cell(1, 5) == "A")
x, y, width, height = geometry(window)
left, right, top, bottom = frame_extents(window)
crop = f"{width + left + right}x{height + top + bottom}+{x - left}+{y - top}"
run("import", "-window", "root", "-crop", crop, "+repage", output)
fretla.press("終了")
process.wait(timeout=10)

"""The desktop can tie Fretla's window to its launcher: the window's class is
the StartupWMClass that the installed desktop entry names.

Run inside tests/desktop/with_desktop:  launcher_test.py FRETLA DESKTOP_ENTRY
"""

import configparser
import sys

from fretla_desktop import started, wm_class
from tally import check, finish

entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(sys.argv[2], encoding="utf-8")
startup_class = entry["Desktop Entry"].get("StartupWMClass")

with started(sys.argv[1], quit=True) as fretla:
    instance_and_class = wm_class(fretla.window)
check(bool(startup_class), "desktop entry names a window class", say_passes=True)
check(instance_and_class is not None and instance_and_class[1] == startup_class,
      f"window class is {startup_class}: {instance_and_class}", say_passes=True)
finish()

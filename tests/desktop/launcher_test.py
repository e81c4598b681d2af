"""The desktop can tie Fretla's window to its launcher: the window's class is
the StartupWMClass that the installed desktop entry names.

Run inside tests/desktop/with_desktop:  launcher_test.py FRETLA DESKTOP_ENTRY
"""

import configparser
import re
import sys

from fretla_desktop import Fretla, exit_status, property_of, start
from tally import check, finish

entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(sys.argv[2], encoding="utf-8")
wm_class = entry["Desktop Entry"].get("StartupWMClass")

process, window = start(sys.argv[1])
instance_and_class = re.findall(r'"([^"]*)"', property_of(window, "WM_CLASS"))
Fretla(process.pid).press("終了")
check(bool(wm_class), "desktop entry names a window class", say_passes=True)
check(len(instance_and_class) == 2 and instance_and_class[1] == wm_class,
      f"window class is {wm_class}: {instance_and_class}", say_passes=True)
status = exit_status(process)
check(status == 0, f"ends with status 0, not {status}", say_passes=True)
finish()

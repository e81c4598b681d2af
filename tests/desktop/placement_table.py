"""Measures where Fretla's frame lands and how soon its window maps, under
the window manager that with_desktop started; prints one row of the table
in docs/desktops.md. Not a test: run it by hand, e.g.
    with_desktop --screen 1280x800 --window-manager fluxbox /usr/bin/python3 placement_table.py FRETLA FLOOR
"""

import os
import re
import sys

from fretla_desktop import frame_extents, outer_geometry, property_of, screen_size, start_timed, wait_for

FRETLA, FLOOR = sys.argv[1], sys.argv[2]
RUNS = 5

errors, gravities, extents, starts = set(), set(), set(), {FRETLA: [], FLOOR: []}
for _ in range(RUNS):
    for program in (FRETLA, FLOOR):
        process, window, seconds = start_timed(program)
        starts[program].append(seconds)
        if program == FRETLA:
            try:
                wait_for(lambda: "=" in property_of(window, "_NET_FRAME_EXTENTS"), "frame extents", 3)
            except TimeoutError:
                pass
            frame_x, frame_y, outer_width, outer_height = outer_geometry(window)
            screen_width, screen_height = screen_size()
            errors.add((frame_x - (screen_width - outer_width) / 2, frame_y - (screen_height - outer_height) / 2))
            extents.add(frame_extents(window))
            gravities.add(re.search(r"window gravity: (\w+)", property_of(window, "WM_NORMAL_HINTS")).group(1))
        process.terminate()
        process.wait()

median = lambda values: sorted(values)[len(values) // 2]
print(f"| {os.environ['FRETLA_WINDOW_MANAGER']} | {', '.join(' '.join(map(str, e)) for e in sorted(extents))} "
      f"| {'; '.join(f'{x:+.1f}, {y:+.1f}' for x, y in sorted(errors))} | {', '.join(sorted(gravities))} "
      f"| {median(starts[FRETLA]) * 1000:.0f} / {median(starts[FLOOR]) * 1000:.0f} |")

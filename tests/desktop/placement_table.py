"""Measures where Fretla's frame lands and how soon its window maps, under
the window manager that with_desktop started; prints one row of the table
in docs/desktops.md. Not a test: run it by hand, e.g.
    with_desktop --screen 1280x800 --window-manager fluxbox /usr/bin/python3 placement_table.py FRETLA FLOOR
Under twm the bare window (FLOOR) would wait for a click to be placed: its
start-up is left out.
"""

import os
import sys

from fretla_desktop import frame_extents, normal_hints, outer_geometry, screen_size, started

FRETLA, FLOOR = sys.argv[1], sys.argv[2]
RUNS = 5
# How long the frame is followed after it first shows.
FOLLOWED_FOR = 1.0
WINDOW_MANAGER = os.environ["FRETLA_WINDOW_MANAGER"]
# The X protocol's window gravities, by number.
GRAVITIES = ["Unmap", "NorthWest", "North", "NorthEast", "West", "Center", "East", "SouthWest", "South", "SouthEast",
             "Static"]
programs = (FRETLA,) if WINDOW_MANAGER == "twm" else (FRETLA, FLOOR)

errors, gravities, extents, starts, moved = set(), set(), set(), {FRETLA: [], FLOOR: []}, []
for _ in range(RUNS):
    for program in programs:
        with started(program, timed=True) as shown:
            starts[program].append(shown.mapped_after)
    # Where the frame lands, and whether and when it moved after the map.
    with started(FRETLA, follow=FOLLOWED_FOR) as fretla:
        frame_x, frame_y, outer_width, outer_height = outer_geometry(fretla.window)
        screen_width, screen_height = screen_size()
        errors.add((frame_x - (screen_width - outer_width) / 2, frame_y - (screen_height - outer_height) / 2))
        extents.add(frame_extents(fretla.window))
        gravities.add(GRAVITIES[normal_hints(fretla.window).win_gravity])
        moved.append(fretla.frame_places[1:])

median = lambda values: sorted(values)[len(values) // 2]
moves = max(len(m) for m in moved)
last = max((m[-1][0] for m in moved if m), default=0)
floor = f"{median(starts[FLOOR]) * 1000:.0f}" if starts[FLOOR] else "—"
print(f"| {WINDOW_MANAGER} | {', '.join(' '.join(map(str, e)) for e in sorted(extents))} "
      f"| {'; '.join(f'{x:+.1f}, {y:+.1f}' for x, y in sorted(errors))} | {', '.join(sorted(gravities))} "
      f"| {moves}{f', by {last * 1000:.0f} ms' if moves else ''} | {median(starts[FRETLA]) * 1000:.0f} / {floor} |")

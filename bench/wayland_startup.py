"""Start-up time and memory of two programs on a running Wayland compositor.

Run inside tests/desktop/with_wayland:
    wayland_startup.py [--pairs N] PROGRAM_A PROGRAM_B

Each program runs with libwayland's protocol log (WAYLAND_DEBUG=client),
which stamps every request with the wall-clock time it was sent. Start-up is
the time from spawning the program to its first commit of a buffer to its
top-level surface: the first frame the compositor can show. Memory is the
resident size 300 ms after that. Runs alternate A B, B A, ... after a
warm-up, so that a slow patch of the machine affects both alike; the report
gives medians, the quartiles of the pairs' ratios, and in how many runs
Mesa's EGL was in the process.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from fretla_desktop import gl_loaded, started  # noqa: E402  (found through the path above)

START_TIMEOUT_SECONDS = 10
SETTLE_SECONDS = 0.3  # for memory: let the first frame finish
POLL_SECONDS = 0.002
WARM_UP_PAIRS = 2
# libwayland stamps a message with the wall clock in microseconds, as an
# unsigned 32-bit number, printed as milliseconds and their thousandths.
STAMP_MODULUS = 2**32
STAMP = re.compile(r"\[\s*(\d+)\.(\d{3})\]")
# An object is interface@id, from libwayland 1.22 on interface#id.
TOPLEVEL = re.compile(r"xdg_wm_base[@#]\d+\.get_xdg_surface\(new id xdg_surface[@#]\d+, wl_surface[@#](\d+)\)")


def wall_clock_stamp():
    """Now, in libwayland's units."""
    return (time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000) % STAMP_MODULUS


def first_buffer_commit(log):
    """libwayland's stamp of the first commit of a buffer to the first
    top-level surface, or None while the log has none yet. Two threads of
    the program write the log, and a line of one may break into a line of
    the other: the requests are found anywhere, and the stamp is the last
    one before the commit, of the same line or at most a line's writing
    away."""
    toplevel = TOPLEVEL.search(log)
    if not toplevel:
        return None
    surface = rf"wl_surface[@#]{toplevel.group(1)}\."
    attach = re.compile(surface + r"attach\(wl_buffer").search(log, toplevel.end())
    commit = attach and re.compile(surface + r"commit\(\)").search(log, attach.end())
    stamps = commit and list(STAMP.finditer(log, 0, commit.start()))
    if not stamps:
        return None
    milliseconds, thousandths = stamps[-1].groups()
    return int(milliseconds) * 1000 + int(thousandths)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_once(program):
    """(milliseconds to the first frame, resident KiB, Mesa's EGL loaded)
    of one start of the program; None where no frame was seen in time."""
    env = dict(os.environ, WAYLAND_DEBUG="client")
    # A pipe could fill up and stall the program. Two threads write the log,
    # and a character that one cuts in two must not end the run.
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as log:
        spawned = wall_clock_stamp()
        with started(program, env=env, stdout=subprocess.DEVNULL, stderr=log, on_x11=False) as running:
            deadline = time.monotonic() + START_TIMEOUT_SECONDS
            committed = None
            while committed is None:
                if time.monotonic() > deadline or running.process.poll() is not None:
                    return None
                time.sleep(POLL_SECONDS)
                log.seek(0)
                committed = first_buffer_commit(log.read())
            time.sleep(SETTLE_SECONDS)
            memory, gl = resident_kib(running.process.pid), bool(gl_loaded(running.process.pid))
    return ((committed - spawned) % STAMP_MODULUS) / 1000, memory, gl


def quartiles(values):
    low, _, high = statistics.quantiles(values, n=4)
    return low, high


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=40)
    parser.add_argument("programs", nargs=2)
    arguments = parser.parse_args()
    runs = {program: [] for program in arguments.programs}
    # A pair with a run whose frame was not seen (its log garbled where it
    # mattered, or the machine stalled) is left out, and so many said.
    left_out = 0
    pair = 0
    while pair < WARM_UP_PAIRS + arguments.pairs and left_out <= arguments.pairs:
        order = arguments.programs if pair % 2 == 0 else arguments.programs[::-1]
        samples = {program: run_once(program) for program in order}
        if None in samples.values():
            left_out += 1
            continue
        if pair >= WARM_UP_PAIRS:
            for program, sample in samples.items():
                runs[program].append(sample)
        pair += 1

    a, b = (runs[program] for program in arguments.programs)
    compositor = os.environ.get("FRETLA_COMPOSITOR", "Wayland")
    print(f"{compositor}: {len(a)} pairs after {WARM_UP_PAIRS} warm-up pairs, alternating A B / B A; "
          f"{left_out} left out with a frame not seen")
    if len(a) < 2:
        sys.exit("wayland_startup: too few pairs to compare")
    print(f"{'median of':40} {'first frame (ms)':>16} {'RSS (KiB)':>12}  Mesa's EGL loaded")
    for program, samples in runs.items():
        frame = statistics.median(s[0] for s in samples)
        memory = statistics.median(s[1] for s in samples)
        print(f"{program:40} {frame:16.1f} {memory:12.0f}  in {sum(s[2] for s in samples)} of {len(samples)} runs")
    ratios = [[x[column] / y[column] for x, y in zip(a, b)] for column in (0, 1)]
    heading = "median of the pairs' ratios A/B"
    print(f"{heading:40} {statistics.median(ratios[0]):16.3f} "
          f"{statistics.median(ratios[1]):12.3f}")
    spread = ["{:.3f}-{:.3f}".format(*quartiles(r)) for r in ratios]
    print(f"{'  their quartiles':40} {spread[0]:>16} {spread[1]:>12}")

main()

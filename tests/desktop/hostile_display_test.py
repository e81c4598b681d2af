"""Fretla meets display servers that do not answer as they should, and the
user gets a window or one line, never a wait: within WITHIN seconds it
either shows its window or has ended with a non-zero status and one line
on its error output that names the display and says what is wrong with it.

    hostile_display_test.py FRETLA [--floor FLOOR]
        with no display of this machine's: each hostile X11 and Wayland
        server (hostile_display.py) alone, both at once, and a real Xvfb
        stopped with SIGSTOP
    hostile_display_test.py FRETLA --beside-x11 [--floor FLOOR]
        inside with_desktop: a hostile Wayland socket beside the working X
        display, named by the session or left as wayland-0, or a DISPLAY
        that hangs beside -display naming the working one; Fretla opens on X

With --floor, the bare Qt window of the benchmark meets the same servers,
and where it shows its window Fretla must too.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from fretla_desktop import started, window_of
from hostile_display import WAYLAND_KINDS, X11_KINDS, HostileWayland, HostileX11
from tally import check, run_tests

FRETLA = os.path.abspath(sys.argv[1])
FLOOR = os.path.abspath(sys.argv[sys.argv.index("--floor") + 1]) if "--floor" in sys.argv else None
BESIDE_X11 = "--beside-x11" in sys.argv[2:]
WITHIN = 3.0
NEEDS_DESKTOP = "Fretla needs a graphical desktop (X11 or Wayland)"
# What the line says of a server that is there but does not answer as one,
# and of one that is not there at all.
SILENT, CANNOT_OPEN = "does not answer", "cannot be opened"


def environment(runtime, **variables):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM")}
    env["XDG_RUNTIME_DIR"] = runtime
    env.update(variables)
    return env


def outcome(program, env, look_for_window, arguments=()):
    """("window", seconds), ("exit", seconds, status, stderr) or ("nothing",
    WITHIN, None, stderr) where it did neither in time; the program is
    ended by its pid either way."""
    with tempfile.TemporaryFile("w+") as errors:
        start = time.monotonic()
        with started(program, *arguments, env=env, stdout=subprocess.DEVNULL, stderr=errors,
                     cwd=env["XDG_RUNTIME_DIR"], on_x11=False) as running:
            while time.monotonic() - start < WITHIN:
                if running.process.poll() is not None:
                    result = ("exit", time.monotonic() - start, running.process.returncode)
                    break
                if look_for_window and window_of(running.process.pid):
                    result = ("window", time.monotonic() - start, None)
                    break
                time.sleep(0.02)
            else:
                result = ("nothing", WITHIN, None)
        errors.seek(0)
        return (*result, errors.read())


def says(name, result, displays):
    """The program ended in time, non-zero, with one line naming each of
    displays as (words, what is said of it)."""
    kind, seconds, status, said = result
    lines = said.splitlines()
    line = lines[0] if lines else ""
    check(kind == "exit", f"{name}: ended within {WITHIN} s, not {kind} ({said!r})")
    if kind != "exit":
        return
    check(status not in (0, None) and status > 0,
          f"{name}: a non-zero status, not {status}" + (f" ({signal.Signals(-status).name})" if status < 0 else ""))
    check(line.startswith("fretla: ") and line.endswith(NEEDS_DESKTOP)
          and all(f"{display} {said}" in line for display, said in displays),
          f"{name}: the first line names {displays}: {line!r}")
    check(not any(ord(c) < 0x20 for c in line), f"{name}: the line has no control characters: {line!r}")
    print(f"{name}: {kind} after {seconds:.2f} s: {line}")


def compare_floor(name, env, fretla, look_for_window, arguments=()):
    if not FLOOR:
        return
    floor = outcome(FLOOR, env, look_for_window, arguments)
    print(f"{name}: bare Qt window: {floor[0]} after {floor[1]:.2f} s, status {floor[2]}")
    if floor[0] == "window":
        check(fretla[0] == "window", f"{name}: the bare Qt window shows, so Fretla's must: {fretla[0]}")


def alone():
    """Each hostile server as the only display."""
    def alone_under(kind, server_of, variable, display):
        def test():
            with tempfile.TemporaryDirectory() as runtime, server_of(kind, runtime) as server:
                env = environment(runtime, **{variable: server.name})
                result = outcome(FRETLA, env, False)
                # A server that closes at once is not there, as far as a client can tell.
                said = CANNOT_OPEN if kind == "closing" else SILENT
                says(f"{display} {kind}", result, [(f'{display} "{server.name}"', said)])
                compare_floor(f"{display} {kind}", env, result, False)
        return f"{display} {kind}", test

    tests = [alone_under(kind, lambda kind, _: HostileX11(kind), "DISPLAY", "X display") for kind in X11_KINDS]
    tests += [alone_under(kind, HostileWayland, "WAYLAND_DISPLAY", "Wayland display") for kind in WAYLAND_KINDS]

    def both_silent():
        with tempfile.TemporaryDirectory() as runtime, HostileX11("silent") as x11, \
                HostileWayland("silent", runtime) as wayland:
            env = environment(runtime, DISPLAY=x11.name, WAYLAND_DISPLAY=wayland.name)
            says("both silent", outcome(FRETLA, env, False),
                 [(f'Wayland display "{wayland.name}"', SILENT), (f'X display "{x11.name}"', SILENT)])
    tests.append(("both_silent", both_silent))

    def stopped_xvfb():
        with tempfile.TemporaryDirectory() as runtime:
            read, write = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"], pass_fds=[write],
                                    stderr=subprocess.DEVNULL)
            os.close(write)
            try:
                with os.fdopen(read) as told:
                    display = ":" + told.readline().strip()
                xvfb.send_signal(signal.SIGSTOP)
                env = environment(runtime, DISPLAY=display)
                result = outcome(FRETLA, env, False)
                says("stopped Xvfb", result, [(f'X display "{display}"', SILENT)])
                compare_floor("stopped Xvfb", env, result, False)
            finally:
                xvfb.send_signal(signal.SIGCONT)
                xvfb.terminate()
                xvfb.wait()
    tests.append(("stopped_xvfb", stopped_xvfb))

    def control_characters():
        with tempfile.TemporaryDirectory() as runtime:
            env = environment(runtime, WAYLAND_DISPLAY="wayland-\x1b[2J\nnone")
            says("control characters", outcome(FRETLA, env, False),
                 [('Wayland display "wayland-\\x1b[2J\\x0anone"', CANNOT_OPEN)])
    tests.append(("control_characters", control_characters))
    return tests


def beside_x11():
    """A hostile Wayland socket beside the working X display of with_desktop."""
    cases = {
        # case: how the session names Wayland, the socket's name, its kind
        "an X11 session, a hung wayland-0 left behind": ({}, "wayland-0", "silent"),
        "an X11 session, a wayland-0 that closes": ({}, "wayland-0", "closing"),
        "WAYLAND_DISPLAY names a hung compositor": ({"WAYLAND_DISPLAY": "wayland-1"}, "wayland-1", "silent"),
        "WAYLAND_DISPLAY names one that closes": ({"WAYLAND_DISPLAY": "wayland-1"}, "wayland-1", "closing"),
        "WAYLAND_DISPLAY names one that talks garbage": ({"WAYLAND_DISPLAY": "wayland-1"}, "wayland-1", "garbage"),
        "a Wayland session whose wayland-0 hangs": ({"XDG_SESSION_TYPE": "wayland"}, "wayland-0", "silent"),
    }
    tests = []
    for name, (variables, socket_name, kind) in cases.items():
        def test(name=name, variables=variables, socket_name=socket_name, kind=kind):
            with tempfile.TemporaryDirectory() as runtime, HostileWayland(kind, runtime, socket_name):
                env = environment(runtime, DISPLAY=os.environ["DISPLAY"], **variables)
                result = outcome(FRETLA, env, True)
                check(result[0] == "window", f"{name}: the window on X within {WITHIN} s, not {result[0]} "
                      f"(status {result[2]}, {result[3]!r})")
                print(f"{name}: {result[0]} after {result[1]:.2f} s")
                compare_floor(name, env, result, True)
        tests.append((name, test))

    def display_option():
        """-display names the working X display, and DISPLAY one that hangs:
        Fretla's own connections go where Qt's does."""
        with tempfile.TemporaryDirectory() as runtime, HostileX11("silent") as server:
            env = environment(runtime, DISPLAY=server.name)
            arguments = ["-display", os.environ["DISPLAY"]]
            result = outcome(FRETLA, env, True, arguments)
            check(result[0] == "window", f"-display: the window on X within {WITHIN} s, not {result[0]} "
                  f"(status {result[2]}, {result[3]!r})")
            print(f"-display: {result[0]} after {result[1]:.2f} s")
            compare_floor("-display", env, result, True, arguments)
    tests.append(("-display beside a DISPLAY that hangs", display_option))
    return tests


run_tests(beside_x11() if BESIDE_X11 else alone())

"""Fretla started where no display can be opened says so in one line.

    no_display_test.py FRETLA            no display at all: each case below
    no_display_test.py FRETLA --fallback inside with_desktop: a Wayland display
                                         that fails gives way to the X one
    no_display_test.py FRETLA --hide-plugins PLATFORMS
                                         inside with_desktop or with_wayland:
                                         the display is there but Qt's plugin
                                         for it is not
Every case runs in a scratch directory with its own empty runtime
directory, so no display that this machine happens to run is reached.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from tally import check, run_tests

FRETLA = os.path.abspath(sys.argv[1])
FALLBACK = "--fallback" in sys.argv[2:]
PLATFORMS = sys.argv[sys.argv.index("--hide-plugins") + 1] if "--hide-plugins" in sys.argv else None
NEEDS_DESKTOP = "Fretla needs a graphical desktop (X11 or Wayland)"

def unused_x_display():
    """A display number with neither a socket file nor an abstract socket."""
    with open("/proc/net/unix") as table:
        listening = table.read()
    for number in range(4700, 5700):
        name = f"/tmp/.X11-unix/X{number}"
        if not os.path.exists(name) and f"@{name}" not in listening:
            return f":{number}"
    raise RuntimeError("no unused X display number")


def environment(scratch, **variables):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM")}
    env["XDG_RUNTIME_DIR"] = os.path.join(scratch, "runtime")
    env.update(variables)
    return {k: v for k, v in env.items() if v is not None}  # None: not set at all


def test_no_display():
    x_display = unused_x_display()
    # case: the variables set, Qt's options given, and what the one line must name
    cases = {
        "nothing set": ({}, [], ["no display", "WAYLAND_DISPLAY", "DISPLAY"]),
        "nothing set, not even a runtime directory": ({"XDG_RUNTIME_DIR": None}, [],
                                                      ["no display", "WAYLAND_DISPLAY", "DISPLAY"]),
        "an X display with no server": ({"DISPLAY": x_display}, [], [f'X display "{x_display}"']),
        "a Wayland display with no compositor": ({"WAYLAND_DISPLAY": "wayland-none"}, [],
                                                 ['Wayland display "wayland-none"']),
        "both, neither there": ({"DISPLAY": x_display, "WAYLAND_DISPLAY": "wayland-none"}, [],
                                ['Wayland display "wayland-none"', f'X display "{x_display}"']),
        "a Wayland session without its display": ({"XDG_SESSION_TYPE": "wayland"}, [],
                                                  ['Wayland display "wayland-0"']),
        "X11 asked for by name": ({"QT_QPA_PLATFORM": "xcb", "DISPLAY": x_display}, [], [f'X display "{x_display}"']),
        "an empty platform name, as if none": ({"QT_QPA_PLATFORM": "", "DISPLAY": x_display}, [],
                                               [f'X display "{x_display}"']),
        "an X display on the command line": ({"DISPLAY": ":0"}, ["-display", x_display], [f'X display "{x_display}"']),
    }
    for name, (variables, options, named) in cases.items():
        with tempfile.TemporaryDirectory() as scratch:
            os.mkdir(os.path.join(scratch, "runtime"), 0o700)
            result = subprocess.run([FRETLA, *options], cwd=scratch, env=environment(scratch, **variables),
                                    capture_output=True, text=True, timeout=30)
            lines = result.stderr.splitlines()
            check(result.returncode == 1,
                  f"{name}: exit status 1, not {result.returncode}"
                  + (f" ({signal.Signals(-result.returncode).name})" if result.returncode < 0 else ""))
            check(len(lines) == 1, f"{name}: one line on stderr, got {lines}")
            line = lines[0] if lines else ""
            check(line.startswith("fretla: ") and line.endswith(NEEDS_DESKTOP) and all(n in line for n in named),
                  f"{name}: the line names {named}: {line!r}")
            check(result.stdout == "", f"{name}: nothing on stdout: {result.stdout!r}")
            check(not any(re.match(r"core", f) for f in os.listdir(scratch)), f"{name}: no core file")


def test_wayland_failure_falls_back_to_x11():
    from fretla_desktop import started

    # The desktop's own runtime directory, where the accessibility bus lives,
    # holds no Wayland socket.
    env = dict(os.environ, WAYLAND_DISPLAY="wayland-none")
    with started(FRETLA, env=env, stderr=subprocess.PIPE, on_x11=True, quit=True) as fretla:
        check(fretla.window is not None, "the window is on the X display")
    err = fretla.process.stderr.read()
    # The start check saw Wayland fail and X11 answer, so Qt is sent to X11
    # straight away: nothing from Qt about Wayland, and nothing of Fretla's.
    check("wayland" not in err.lower() and "fretla:" not in err, f"no word of the Wayland display: {err!r}")


def test_missing_plugin():
    """A display that is there, and Qt's plugins for X11 and Wayland taken
    away as where their package is not installed: Qt's own message, which
    names the plugin, reaches the user; Fretla's does not stand in for it."""
    wanted = "wayland" if "DISPLAY" not in os.environ else "xcb"
    with tempfile.TemporaryDirectory() as scratch:
        # Qt looks for plugins where qt.conf beside the program says, and
        # there the platforms folder lacks the two.
        plugins = os.path.join(scratch, "plugins")
        os.mkdir(plugins)
        qt_plugins = os.path.dirname(PLATFORMS)
        for folder in os.listdir(qt_plugins):
            if folder != "platforms":
                os.symlink(os.path.join(qt_plugins, folder), os.path.join(plugins, folder))
        os.mkdir(os.path.join(plugins, "platforms"))
        for plugin in os.listdir(PLATFORMS):
            if not plugin.startswith(("libqxcb", "libqwayland")):
                os.symlink(os.path.join(PLATFORMS, plugin), os.path.join(plugins, "platforms", plugin))
        program = os.path.join(scratch, "fretla")
        shutil.copy(FRETLA, program)
        with open(os.path.join(scratch, "qt.conf"), "w") as conf:
            conf.write(f"[Paths]\nPlugins={plugins}\n")
        result = subprocess.run([program], cwd=scratch, capture_output=True, text=True, timeout=30)
        core = [f for f in os.listdir(scratch) if re.match(r"core", f)]
        for f in core:
            os.remove(os.path.join(scratch, f))
    check(result.returncode != 0, f"without its plugin: does not run, status {result.returncode}")
    check(f'platform plugin "{wanted}"' in result.stderr,
          f'without its plugin: Qt names the "{wanted}" plugin: {result.stderr!r}')
    check("fretla:" not in result.stderr and "cannot open" not in result.stderr,
          f"without its plugin: no word of a display that cannot be opened: {result.stderr!r}")


if PLATFORMS:
    run_tests([test_missing_plugin])
else:
    run_tests([test_wayland_failure_falls_back_to_x11 if FALLBACK else test_no_display])

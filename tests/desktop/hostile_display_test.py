"""Fretla meets display servers that do not answer as they should, and the
user gets a window or one line, never a wait: within WITHIN seconds it
either shows its window or has ended with a non-zero status and one line
on its error output that names the display and says what is wrong with it.

    hostile_display_test.py FRETLA [--floor FLOOR]
        with no display of this machine's: each hostile X11 and Wayland
        server (hostile_display.py) alone, both at once, a real Xvfb
        stopped with SIGSTOP, and one that wants a cookie, over its socket
        and over TCP
    hostile_display_test.py FRETLA --beside-x11 [--floor FLOOR]
        inside with_desktop: a hostile Wayland socket beside the working X
        display, named by the session or left as wayland-0, or a DISPLAY
        that hangs beside -display naming the working one; Fretla opens on X
    hostile_display_test.py FRETLA --services [--floor FLOOR]
        inside with_desktop: a session bus that never answers, a stopped
        accessibility launcher, a stopped accessibility bus, a stopped
        input method, each beside the working X display: Fretla shows its
        window and says in one line what it left out; and open-file limits
        from 4 to 9: a window, or one line that says so and no word of the
        display

Whatever Fretla started is gone once it has ended: it runs in a process
group of its own, which is empty then. Fretla killed while it asks a server
that hangs leaves nothing behind either.

With --floor, the bare Qt window of the benchmark meets the same servers,
and where it shows its window Fretla must too.
"""

import contextlib
import fcntl
import os
import random
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from Xlib import error

from fretla_desktop import started, window_of
from hostile_display import WAYLAND_KINDS, X11_KINDS, HostileBus, HostileWayland, HostileX11, SessionBus, process_stats
from tally import check, run_tests

def own_network():
    """Alone, the test's displays are its own: in a network namespace of
    its own where it can have one, their abstract sockets and TCP ports are
    no other run's on this machine (another test run beside this one takes
    the same display numbers in a /tmp of its own). Its loopback is
    brought up for the displays over TCP."""
    if "FRETLA_HOSTILE_NETWORK" in os.environ:
        siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
        with socket.socket() as control:
            flags = struct.unpack("16sH14x", fcntl.ioctl(control, siocgifflags, struct.pack("16sH14x", b"lo", 0)))[1]
            fcntl.ioctl(control, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))
        return
    if os.geteuid() == 0 and shutil.which("unshare") \
            and subprocess.run(["unshare", "--net", "true"], check=False).returncode == 0:
        os.environ["FRETLA_HOSTILE_NETWORK"] = "1"
        os.execvp("unshare", ["unshare", "--net", sys.executable, *sys.argv])


FRETLA = os.path.abspath(sys.argv[1])
FLOOR = os.path.abspath(sys.argv[sys.argv.index("--floor") + 1]) if "--floor" in sys.argv else None
BESIDE_X11 = "--beside-x11" in sys.argv[2:]
SERVICES = "--services" in sys.argv[2:]
# Set by the sanitizers' test preset.
SANITIZED = "FRETLA_SANITIZER_SLOWDOWN" in os.environ
WITHIN = 3.0
# How long anything Fretla started may take to follow it once it has ended.
CHILDREN_GONE = 2.0
# Into the probe of a server that hangs, which waits 1.5 s.
ASKING = 0.5
# Display numbers of the test's own Xvfb, above those of with_desktop and
# hostile_display.py; their TCP ports are below 65536.
PRIVATE_FIRST, PRIVATE_NUMBERS = 7000, 2000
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


def group_members(group):
    """The processes of a process group, zombies left out."""
    return [pid for pid, fields in process_stats().items() if fields[0] != "Z" and int(fields[2]) == group]


def check_nothing_left(name, group):
    """Nothing of the process group runs, within CHILDREN_GONE."""
    deadline = time.monotonic() + CHILDREN_GONE
    while group_members(group) and time.monotonic() < deadline:
        time.sleep(0.02)
    left = group_members(group)
    check(not left, f"{name}: nothing of Fretla runs once it has ended: {left}")
    for pid in left:
        os.kill(pid, signal.SIGKILL)


def private_xvfb(*options):
    """An Xvfb of this test's own, (process, number): on a display number
    that no other server on this machine hands out by itself (they pick
    from 0 up, XWayland and Xvfb -displayfd alike) and that is free, since
    socket files and lock files are shared beyond this namespace; None
    where it could not start."""
    for number in random.Random().sample(range(PRIVATE_FIRST, PRIVATE_FIRST + PRIVATE_NUMBERS), 20):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write), *options], pass_fds=[write],
                                stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as told:
            if told.readline().strip() == str(number):
                return xvfb, number
        xvfb.kill()
        xvfb.wait()
    return None


def shown(pid):
    """Whether the program's window is viewable; a window that goes as it
    is looked at is not."""
    try:
        return window_of(pid) is not None
    except error.XError:
        return False


def outcome(program, env, look_for_window, arguments=(), files=None):
    """("window", seconds), ("exit", seconds, status, stderr) or ("nothing",
    WITHIN, None, stderr) where it did neither in time; the program is
    ended by its pid either way, with at most files open at once where
    given. Fretla's process group is empty afterwards."""
    def limit_files():
        if files is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))

    with tempfile.TemporaryFile("w+") as errors:
        start = time.monotonic()
        with started(program, *arguments, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=errors, cwd=env["XDG_RUNTIME_DIR"], new_session=True, preexec_fn=limit_files,
                     on_x11=False) as running:
            while time.monotonic() - start < WITHIN:
                if running.process.poll() is not None:
                    result = ("exit", time.monotonic() - start, running.process.returncode)
                    break
                if look_for_window and shown(running.process.pid):
                    result = ("window", time.monotonic() - start, None)
                    break
                time.sleep(0.02)
            else:
                result = ("nothing", WITHIN, None)
        if program == FRETLA:
            check_nothing_left(os.path.basename(program), running.process.pid)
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
            started_xvfb = private_xvfb("-nolisten", "tcp")
            check(started_xvfb is not None, "stopped Xvfb: an Xvfb of its own starts")
            if started_xvfb is None:
                return
            xvfb, number = started_xvfb
            display = f":{number}"
            try:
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

    def cookie_wanted():
        """An X server that lets in only the holder of its cookie, over its
        Unix socket and over TCP on this machine, as ssh -X names one: the
        check sends the user's cookie as Qt's connection does, so the
        window opens; with another cookie the server refuses it, and Qt
        too, and the line says so."""
        with tempfile.TemporaryDirectory() as runtime:
            screen = "1031x577"  # a size no other server has
            cookie, stranger = os.urandom(16).hex(), os.urandom(16).hex()
            server_authority = os.path.join(runtime, "server")
            subprocess.run(["xauth", "-q", "-f", server_authority, "add", ":0", ".", cookie], check=True)
            # Where another server holds the port, over its socket alone.
            started_xvfb = private_xvfb("-auth", server_authority, "-screen", "0", screen + "x24", "-listen", "tcp")
            displays = ["{}", "localhost{}"]
            if started_xvfb is None:
                started_xvfb = private_xvfb("-auth", server_authority, "-screen", "0", screen + "x24")
                displays = ["{}"]
                print("cookie wanted: no TCP port for the server, its socket only")
            check(started_xvfb is not None, "cookie wanted: an Xvfb of its own starts")
            if started_xvfb is None:
                return
            xvfb, number = started_xvfb
            displays = [form.format(f":{number}") for form in displays]
            try:
                authorities = {}
                for name, key in (("user", cookie), ("stranger", stranger)):
                    authorities[name] = os.path.join(runtime, name)
                    subprocess.run(["xauth", "-q", "-f", authorities[name], "add", f":{number}", ".", key],
                                   check=True)
                # The port is this machine's, and another server that shares
                # its network may hold it (a second test run beside this
                # one): the TCP display is tested where an X client of its
                # own finds this server there, by its odd screen.
                if len(displays) > 1:
                    seen = subprocess.run(["xdpyinfo", "-display", displays[1]], capture_output=True, text=True,
                                          env={**os.environ, "XAUTHORITY": authorities["user"]}, timeout=WITHIN,
                                          check=False)
                    if seen.returncode != 0 or f"{screen} pixels" not in seen.stdout:
                        displays = displays[:1]
                        print(f"cookie wanted: {displays[0]} over TCP reaches another server; its socket only")
                for display in displays:
                    # No bus: libdbus would start one of its own on this display, to outlive Fretla.
                    env = environment(runtime, DISPLAY=display, XAUTHORITY=authorities["user"],
                                      DBUS_SESSION_BUS_ADDRESS="disabled:")
                    kind, _, status, said = outcome(FRETLA, env, False)
                    check(kind == "nothing", f"cookie wanted, {display}: Fretla runs with the user's cookie, not "
                          f"{kind} (status {status}, {said!r})")
                    print(f"cookie wanted, {display}: running after {WITHIN} s")
                    env["XAUTHORITY"] = authorities["stranger"]
                    result = outcome(FRETLA, env, False)
                    says(f"cookie wanted, {display}, another cookie", result,
                         [(f'X display "{display}"', CANNOT_OPEN)])
                    compare_floor(f"cookie wanted, {display}, another cookie", env, result, False)
            finally:
                xvfb.terminate()
                xvfb.wait()
    tests.append(("cookie wanted", cookie_wanted))

    def out_of_threads():
        """A display over TCP, whose host is looked up on a thread of the C
        library's, with no thread to be had (a user's process limit, which
        root does not meet): the line says so, and names no display that
        failed."""
        with tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o755)
            program = os.path.join(runtime, "fretla")
            shutil.copy(FRETLA, program)
            env = environment(runtime, DISPLAY="localhost:4999")
            with tempfile.TemporaryFile("w+") as errors:
                process = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          "prlimit", "--nproc=1", program], env=env, cwd=runtime,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
                                         timeout=WITHIN, check=False)
                errors.seek(0)
                lines = errors.read().splitlines()
            print(f"out of threads: status {process.returncode}: {lines}")
            # The leak checker, which needs a thread of its own, says it had none.
            if SANITIZED:
                lines = [line for line in lines if line.startswith("fretla: ")]
            check(process.returncode == 1 and len(lines) == 1
                  and lines[0].startswith("fretla: cannot start: out of open files, threads or memory")
                  and "cannot be opened" not in lines[0],
                  f"out of threads: status 1 and the one line that says so: {process.returncode} {lines}")
    tests.append(("out of threads", out_of_threads))

    def display_and_bus_silent():
        """A hung X display beside a hung session bus: the display's line,
        and nothing of the bus, which no longer matters."""
        with tempfile.TemporaryDirectory() as runtime, HostileX11("silent") as x11, HostileBus(runtime) as bus:
            env = environment(runtime, DISPLAY=x11.name, DBUS_SESSION_BUS_ADDRESS=bus.address)
            result = outcome(FRETLA, env, False)
            says("a hung X display and session bus", result, [(f'X display "{x11.name}"', SILENT)])
            check(len(result[3].splitlines()) == 1, f"a hung X display and session bus: one line only: {result[3]!r}")
    tests.append(("a hung X display and session bus", display_and_bus_silent))

    def killed_while_asking():
        """Fretla killed (SIGKILL) while it waits on a server that hangs:
        nothing of it is left, and nothing of it asks on."""
        with tempfile.TemporaryDirectory() as runtime, HostileX11("silent") as server:
            env = environment(runtime, DISPLAY=server.name)
            process = subprocess.Popen([FRETLA], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, cwd=runtime, start_new_session=True)
            try:
                # Well inside the probe's time, and after its question went out.
                time.sleep(ASKING)
                check(process.poll() is None, f"killed while asking: still asking after {ASKING} s")
            finally:
                process.kill()
                process.wait()
            check(process.returncode == -signal.SIGKILL, f"killed while asking: killed, not {process.returncode}")
            check_nothing_left("killed while asking", process.pid)
    tests.append(("killed while asking", killed_while_asking))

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


def shows_and_says(name, env, words, files=None):
    """The window within WITHIN seconds, and among what Fretla printed one
    line of its own with all of words (none where words is empty)."""
    result = outcome(FRETLA, env, True, files=files)
    kind, seconds, status, said = result
    lines = [line for line in said.splitlines() if line.startswith("fretla: ")]
    check(kind == "window", f"{name}: the window within {WITHIN} s, not {kind} (status {status}, {said!r})")
    if words:
        check(len(lines) == 1 and all(word in lines[0] for word in words), f"{name}: one line with {words}: {lines}")
    else:
        check(not lines, f"{name}: no line of Fretla's: {lines}")
    print(f"{name}: {kind} after {seconds:.2f} s: {lines}")
    return result


def services():
    """Beside the working X display of with_desktop, the session's services
    stalled, each on a session bus of its own; and open-file limits."""
    silent_bus = ["does not answer", "Fretla starts without it and without the accessibility bridge"]
    accessibility = ["the accessibility bus (org.a11y.Bus) does not answer",
                     "Fretla starts without the accessibility bridge"]
    input_method = ['the input method "ibus" does not answer', "Fretla starts without an input method"]

    def on_desktop(runtime, **variables):
        return environment(runtime, DISPLAY=os.environ["DISPLAY"], XDG_CONFIG_HOME=os.path.join(runtime, "config"),
                           **variables)

    # Each case: (the environment, the words of the line) from a runtime
    # folder and a stack that ends what the case starts.
    def silent_session_bus(runtime, stack):
        bus = stack.enter_context(HostileBus(runtime))
        return on_desktop(runtime, DBUS_SESSION_BUS_ADDRESS=bus.address), silent_bus + [f'"{bus.address}"']

    def accessibility_case(stopped, enabled):
        def case(runtime, stack):
            bus = stack.enter_context(SessionBus(on_desktop(runtime)))
            launcher, accessibility_bus = bus.start_accessibility(enabled)
            if stopped:
                bus.stop(launcher if stopped == "launcher" else accessibility_bus)
            return on_desktop(runtime, DBUS_SESSION_BUS_ADDRESS=bus.address), accessibility if stopped else []
        return case

    def input_method_case(stopped):
        def case(runtime, stack):
            env = on_desktop(runtime, QT_IM_MODULE="ibus")
            os.makedirs(env["XDG_CONFIG_HOME"])
            bus = stack.enter_context(SessionBus(env))
            daemon = bus.start_input_method(env)
            if stopped:
                bus.stop(daemon)
            return {**env, "DBUS_SESSION_BUS_ADDRESS": bus.address}, input_method if stopped else []
        return case

    cases = {
        "a session bus that never answers": silent_session_bus,
        "a stopped accessibility launcher": accessibility_case("launcher", True),
        "a stopped accessibility bus, accessibility on": accessibility_case("bus", True),
        "a stopped accessibility bus, accessibility off": accessibility_case("bus", False),
        "a working accessibility bus, accessibility on": accessibility_case(None, True),
        "a stopped input method": input_method_case(True),
        "a working input method": input_method_case(False),
    }
    tests = []
    for name, case in cases.items():
        def test(name=name, case=case):
            with tempfile.TemporaryDirectory() as runtime, contextlib.ExitStack() as stack:
                env, words = case(runtime, stack)
                result = shows_and_says(name, env, words)
                compare_floor(name, env, result, True)
        tests.append((name, test))

    # Qt needs a few descriptors besides the three standard ones to show
    # its window (four for Qt 6.4, five for 6.8): below that the bare window
    # aborts or ends, and Fretla says so in its one line, never as a
    # display that failed. The sanitizers need descriptors of their own to
    # check memory, and under them Fretla is held only to ending without a
    # signal where the bare window, sanitized alike, does not show.
    for files in range(4, 10):
        def limited(files=files):
            name = f"ulimit -n {files}"
            with tempfile.TemporaryDirectory() as runtime:
                env = on_desktop(runtime)
                floor = outcome(FLOOR, env, True, files=files) if FLOOR else ("nothing", WITHIN, None, "")
                print(f"{name}: bare Qt window: {floor[0]} after {floor[1]:.2f} s, status {floor[2]}"
                      + (f": {floor[3].splitlines()[-1]}" if floor[0] == "exit" and floor[3].strip() else ""))
                if floor[0] == "window":
                    shows_and_says(name, env, [], files)
                    return
                kind, seconds, status, said = outcome(FRETLA, env, True, files=files)
                lines = said.splitlines()
                print(f"{name}: {kind} after {seconds:.2f} s: {lines[:1]}")
                check(kind != "nothing" and (status or 0) >= 0,
                      f"{name}: a window or an exit within {WITHIN} s, never a signal: {kind} {status}")
                if SANITIZED or kind == "window":
                    return
                check(status == 1, f"{name}: exit status 1, not {status}")
                check(len(lines) == 1 and lines[0].startswith("fretla: cannot start: Too many open files")
                      and "display" not in lines[0], f"{name}: one line that says so: {lines}")
        tests.append((f"ulimit -n {files}", limited))
    return tests


if not (BESIDE_X11 or SERVICES):  # the others run in with_desktop's namespace
    own_network()
run_tests(beside_x11() if BESIDE_X11 else services() if SERVICES else alone())

# Sourced first by the private-desktop runners (with_desktop, with_wayland):
# the one way they leave the machine's network namespace, make a home of
# their own, start an X server and a D-Bus session, wait for a window
# manager, switch the accessibility bus on or off and run the test command.
# The functions after own_network_namespace use cleanup.bash: what they
# start goes into pids, so it ends with the desktop; the accessibility bus
# is started on demand inside the D-Bus session and ends with it.

desktop=$(dirname "${BASH_SOURCE[0]}")
# The tests' Python, which CMake found (ctest sets FRETLA_PYTHON); started
# by hand, the system's, which scripts/setup installs python3-xlib for.
python=${FRETLA_PYTHON:-/usr/bin/python3}
# Where an X server or a bus says that it is ready, it does so within this long.
ready_seconds=20

# Other X servers on the machine (another container's too) listen on
# abstract sockets by their display number, and an X server that finds no
# lock file takes a number that a server in another container holds there.
# Where it can, the desktop runs in a network namespace of its own, where
# abstract sockets are its own. Call first, with the runner's own command
# line: the runner starts again inside.
own_network_namespace() { # "$0" "$@"
    if [ -z "${FRETLA_NETWORK_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
        FRETLA_NETWORK_NAMESPACE=1 exec unshare --net "$@"
    fi
    unset FRETLA_NETWORK_NAMESPACE
}

# A home of its own, with its own runtime and settings folders: some window
# managers and compositors write their settings there.
private_home() {
    export HOME="$scratch/home"
    export XDG_RUNTIME_DIR="$scratch/runtime"
    export XDG_CONFIG_HOME="$scratch/config"
    mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
}

# Numbers that no server hands out by itself (they pick from 0 up), below
# those that no_display_test.py takes for a display with no server.
first_display=1000
displays=3000

# Whether an X display number is free: no lock file, no socket file and no
# abstract socket that this namespace sees.
display_free() { # number
    [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ] && ! grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix
}

# Starts Xvfb on a display number of its own and sets DISPLAY and
# XAUTHORITY. Xvfb takes the number by its lock file, which every X server
# respects, and lets in only who holds the session's cookie; a number
# taken by another server between the look and the start is given up for
# another. Once it is up, a mark set on the root through the socket file
# (python-xlib's way in) must be read back through the abstract socket
# (libxcb's, Qt's way in): both reach this server.
start_x_server() { # Xvfb's options
    local attempt number pid displayfd said mark
    export XAUTHORITY="$scratch/Xauthority"
    : >"$XAUTHORITY"
    mark=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    for attempt in $(seq 20); do
        number=$((first_display + (RANDOM * 32768 + RANDOM) % displays))
        display_free "$number" || continue
        xauth -q -f "$XAUTHORITY" add ":$number" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
        exec {displayfd}<> <(:)
        Xvfb ":$number" -displayfd "$displayfd" -auth "$XAUTHORITY" "$@" >"$scratch/xvfb.log" 2>&1 &
        pid=$!
        said=
        for _ in $(seq $((ready_seconds * 20))); do
            read -r -t 0.05 -u "$displayfd" said && break
            kill -0 "$pid" 2>/dev/null || break
        done
        exec {displayfd}<&-
        if [ "$said" = "$number" ]; then
            pids+=("$pid")
            export DISPLAY=":$number"
            "$python" "$desktop/x_session.py" mark "$mark" &&
                [ "$(xprop -root -notype FRETLA_SESSION 2>/dev/null)" = "FRETLA_SESSION = \"$mark\"" ] && return 0
            echo "start_x_server: :$number is not this session's alone; another" >&2
        fi
        end_process "$pid"
    done
    echo "start_x_server: no X server started" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
}

# Sets DBUS_SESSION_BUS_ADDRESS once the bus listens; its log is shown if it
# never does.
start_session_bus() {
    local busfd address
    exec {busfd}<> <(:)
    dbus-daemon --session --nofork --nopidfile --print-address="$busfd" >"$scratch/dbus.log" 2>&1 &
    pids+=($!)
    read -r -t "$ready_seconds" -u "$busfd" address || { cat "$scratch/dbus.log" >&2; exit 1; }
    exec {busfd}<&-
    export DBUS_SESSION_BUS_ADDRESS=$address
}

# Waits until the window manager manages the X screen; fails, showing its
# log, if it does not.
wait_for_window_manager() { # pid log [--redirect]
    "$python" "$desktop/x_session.py" window-manager "$1" "${@:3}" && return 0
    cat "$2" >&2
    exit 1
}

# Switching the accessibility bus on is what a screen reader does at start.
switch_accessibility() { # true | false
    dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:"$1" >/dev/null
}

# Runs the test command and exits with its status. The accessibility
# registry's notice that it started is left out of what it prints.
run_test_command() { # command [args...]
    local status=0
    "$@" 2> >(grep -v -e 'SpiRegistry daemon' >&2) || status=$?
    exit "$status"
}

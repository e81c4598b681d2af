# Sourced by the private-desktop runners (with_desktop, with_wayland), after
# cleanup.bash: the one way they start a D-Bus session, switch the
# accessibility bus on or off in it and run the test command. The bus's
# process goes into pids, so it ends with the desktop; the accessibility
# bus is started on demand inside it and ends with it.

# Sets DBUS_SESSION_BUS_ADDRESS once the bus listens; its log is shown if it
# never does.
start_session_bus() {
    local busfd address
    exec {busfd}<> <(:)
    dbus-daemon --session --nofork --nopidfile --print-address="$busfd" >"$scratch/dbus.log" 2>&1 &
    pids+=($!)
    read -r -t 20 -u "$busfd" address || { cat "$scratch/dbus.log" >&2; exit 1; }
    exec {busfd}<&-
    export DBUS_SESSION_BUS_ADDRESS=$address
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

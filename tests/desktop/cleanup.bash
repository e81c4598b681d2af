# Sourced by the private-desktop runners: every process they start goes into
# pids, and on exit each is ended by its process id, newest first, and the
# scratch folder removed. Asked to end, a window manager may first tidy up
# over D-Bus and the X server, which on a loaded machine can take long: what
# has not ended after a few seconds is killed.
pids=()
scratch=$(mktemp -d)

end_process() { # pid
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        end_process "${pids[i]}"
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Sourced by IdleReel's Xvfb scripts and its benchmark: a private folder
# ($work, with cwd/ and a 0700 run/), a display of our own, processes that
# are stopped last-started-first on exit, and small check helpers.
# Needs $display and $work set before it is sourced.
mkdir -p "$work/cwd" "$work/run"
chmod 700 "$work/run"
export DISPLAY=$display XDG_RUNTIME_DIR=$work/run
unset WAYLAND_DISPLAY KINO_WIN_DRIVER KINO_WIN_SCRIPT KINO_WIN_TRANSCRIPT QT_QPA_PLATFORM

pids=()
cleanup() {
    # Last started first: the X server goes last, so no client sees it die.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    sleep 0.5
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() { # message condition...
    local message=$1
    shift
    if "$@"; then echo "ok    $message"; else echo "FAIL  $message"; failures=$((failures + 1)); fi
}
not() { ! "$@"; }
alive() { kill -0 "$1" 2>/dev/null; }

# Starts the X server and waits until it answers.
start_x() {
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}

#!/usr/bin/env bash
# What IdleReel costs while it watches: CPU, wake-ups per second and resident
# memory over 60 s under Xvfb (tray, qt driver, X11 journal source), side by
# side with a minimal Qt Widgets program with a tray icon (qt_tray_peer) in
# the same run. Reported, never a pass or fail.
#
#   bench/idlereel_bench.sh [BUILD_DIR] [DISPLAY_NUMBER] [SECONDS]
#
# Wake-ups are the context switches of all the program's threads (voluntary
# and not), per second. Needs xvfb, trayer and xdotool.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
display=:${2:-15}
seconds=${3:-60}
work=$(mktemp -d /tmp/idlereel_bench_XXXXXX)
source "$here/../tests/blanker/xvfb_session.sh"

start_x
trayer --edge top --align right --widthtype request --height 32 >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1

# CPU time in nanoseconds, of all threads (schedstat is finer than the 10 ms ticks of stat).
cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{n += $1} END {printf "%d", n}'; }
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}'
}
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
threads() { ls "/proc/$1/task" | wc -l; }

printf 'KINO:    %s\r\nANIM:    %s\r\n' "$build/bin" "$build/demo" >"$work/cwd/PROJECTS.ZVT"
cd "$work/cwd" || exit 1
"$build/bin/idlereel" >"$work/idlereel.out" 2>&1 &
idlereel=$!
pids+=($idlereel)
"$build/bin/qt_tray_peer" >"$work/peer.out" 2>&1 &
peer=$!
pids+=($peer)
sleep 3

declare -A cpu0 sw0
for pid in $idlereel $peer; do cpu0[$pid]=$(cpu $pid) sw0[$pid]=$(switches $pid); done
start=$(date +%s.%N)
sleep "$seconds"
end=$(date +%s.%N)
elapsed=$(echo "$end - $start" | bc -l)

printf '%-14s %10s %14s %10s %8s\n' program "CPU %" "wake-ups/s" "RSS KiB" threads
for pid in $idlereel $peer; do
    name=$([ $pid = $idlereel ] && echo idlereel || echo qt_tray_peer)
    used=$(($(cpu $pid) - cpu0[$pid]))
    woke=$(($(switches $pid) - sw0[$pid]))
    printf '%-14s %10.3f %14.2f %10d %8d\n' "$name" \
        "$(echo "100 * $used / 1000000000 / $elapsed" | bc -l)" \
        "$(echo "$woke / $elapsed" | bc -l)" "$(rss $pid)" "$(threads $pid)"
done
echo "over $elapsed s"

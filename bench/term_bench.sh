#!/usr/bin/env bash
# The terminal driver in a tmux pane of 160 x 50 at 15 frames a second:
# pictures drawn per second, frames dropped from the screen, frame waits
# that began late (and the worst, against the 307-unit period), and the CPU
# of the player and of the tmux server that takes its output.
#
#   bench/term_bench.sh [BUILD_DIR]     (default: build)
#
# KINO_BENCH_FRAMES  frames of the generated animations (default 300: 20 s)
# KINO_FIXTURES      folder of the real files (default ../shared/fixtures)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
fixtures=${KINO_FIXTURES:-$here/../../shared/fixtures}
frames=${KINO_BENCH_FRAMES:-300}
work=$(mktemp -d)
trap 'tmux -S "$work/sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT

"$build/bin/lpf" -p plasma -n "$frames" "$work/plasma.anm" >/dev/null
"$build/bin/lpf" -p sprite -n "$frames" "$work/sprite.anm" >/dev/null
files=("$work/plasma.anm" "$work/sprite.anm")
for f in "$fixtures"/lpf/*.anm; do [ -f "$f" ] && files+=("$f"); done

cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; } # clock ticks
hz=$(getconf CLK_TCK)

printf "%-22s %7s %6s %7s %6s %5s %9s %8s %8s %8s\n" file seconds drawn drawn/s dropped late \
    worst_late draw_ms cpu_play cpu_tmux
for file in "${files[@]}"; do
    rm -f "$work/stats" "$work/time" "$work/done"
    tmux -S "$work/sock" -f /dev/null new-session -d -x 160 -y 50 \
        "env KINOVUE_DRIVER=term KINOVUE_TERM_STATS=$work/stats /usr/bin/time -f '%e %U %S' \
         -o $work/time $build/bin/kinovue -s -o '$file'; touch $work/done; sleep 600"
    server=$(tmux -S "$work/sock" display -p '#{pid}')
    before=$(cpu_of "$server")
    while [ ! -f "$work/done" ]; do sleep 0.2; done
    after=$(cpu_of "$server")
    tmux -S "$work/sock" kill-server
    read -r elapsed user sys <"$work/time"
    get() { awk -v k="$1" '$1 == k {print $2}' "$work/stats"; }
    drawn=$(get drawn)
    awk -v f="$(basename "$file")" -v e="$elapsed" -v u="$user" -v s="$sys" -v d="$drawn" \
        -v dr="$(get dropped)" -v l="$(get late_waits)" -v w="$(get worst_late_units)" \
        -v ms="$(get draw_ms_mean)" -v t="$(( after - before ))" -v hz="$hz" \
        'BEGIN { printf "%-22s %7.2f %6d %7.2f %6d %5d %9d %8.2f %7.1f%% %7.1f%%\n",
                 f, e, d, d / e, dr, l, w, ms, 100 * (u + s) / e, 100 * t / hz / e }'
done
echo "period at 15 frames a second: 307 units (65.9 ms); a frame is late when its wait"
echo "begins after its deadline; worst_late is in units of 1/256 tick (214.6 us)"

#!/usr/bin/env bash
# Many members in one folder: kinozip against 7-Zip (7zz x) in the same run,
# extracting into a tmpfs folder. Reports the wall time, the time per member
# (which should stay flat as the folder grows) and 7-Zip's time over ours.
#
#   bench/unzip_folder_bench.sh [BUILD_DIR]          (default: build)
#
# KINO_BENCH_DIR     work folder on a tmpfs (default: a new folder in /dev/shm)
# KINO_BENCH_COUNTS  member counts to try (default "1000 4000 16000 65535")
# KINO_BENCH_REPEAT  runs per tool and count, the best counts (default 3)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
kinozip=$build/bin/kinozip
zipgen=$build/bin/zipgen
counts=${KINO_BENCH_COUNTS:-1000 4000 16000 65535}
repeat=${KINO_BENCH_REPEAT:-3}
for tool in "$kinozip" "$zipgen"; do
    [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
done
have7z=$(command -v 7zz || true)
if [ -n "${KINO_BENCH_DIR:-}" ]; then
    work=$KINO_BENCH_DIR
    mkdir -p "$work"
else
    base=/dev/shm
    [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
    work=$(mktemp -d "$base/kino_folder_bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# Seconds of wall time of one command, as a decimal.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    local rc=$?
    end=$(date +%s.%N)
    [ $rc -eq 0 ] || { echo fail; return; }
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

best() { sort -g | head -1; }

printf '%8s  %10s %10s  %10s %10s  %7s\n' members kinozip_s us/member 7zz_s us/member 7zz/ours
for n in $counts; do
    zip=$work/many-$n.zip
    [ -s "$zip" ] || "$zipgen" -m stored -s $((n * 64)) -n 64 "$zip" >/dev/null || exit 1
    ours=() theirs=()
    for ((r = 0; r < repeat; r++)); do
        rm -rf "$work/out"
        ours+=("$(seconds "$kinozip" -q "$zip" "$work/out")")
        got=$(find "$work/out" -type f | wc -l)
        [ "$got" -eq "$n" ] || ours[-1]=fail
        if [ -n "$have7z" ]; then
            rm -rf "$work/out"
            theirs+=("$(seconds "$have7z" x -y -bd "-o$work/out" "$zip")")
        fi
    done
    rm -rf "$work/out"
    k=$(printf '%s\n' "${ours[@]}" | best)
    s=$( [ -n "$have7z" ] && printf '%s\n' "${theirs[@]}" | best || echo "")
    if [ "$k" = fail ]; then
        printf '%8d  %10s\n' "$n" fail
        continue
    fi
    ku=$(awk -v t="$k" -v n="$n" 'BEGIN { print t * 1000000 / n }')
    if [ -n "$s" ] && [ "$s" != fail ] && [ "$k" != fail ]; then
        su=$(awk -v t="$s" -v n="$n" 'BEGIN { print t * 1000000 / n }')
        ratio=$(awk -v a="$s" -v b="$k" 'BEGIN { print a / b }')
        printf '%8d  %10.3f %10.1f  %10.3f %10.1f  %7.2f\n' "$n" "$k" "$ku" "$s" "$su" "$ratio"
    else
        printf '%8d  %10.3f %10.1f  %10s %10s  %7s\n' "$n" "$k" "$ku" - - -
    fi
done

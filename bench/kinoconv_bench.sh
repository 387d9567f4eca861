#!/usr/bin/env bash
# kinoconv against ffmpeg, converting each real LPF file to a GIF in the
# same run: seconds (the best of KINO_BENCH_REPEAT runs each, the tools
# taking their runs in turn), the GIF's size, and how many of the file's
# frames each GIF gets wrong, frame by frame, against the player's own
# capture of the file (see wrong_frames). Needs ffmpeg, bc and python3.
#
#   bench/kinoconv_bench.sh [BUILD_DIR]     (default: build)
#
# KINO_BENCH_REPEAT  runs per tool and file (default 5)
# KINO_FIXTURES      folder of the real files (default ../shared/fixtures)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
fixtures=${KINO_FIXTURES:-$here/../../shared/fixtures}
repeat=${KINO_BENCH_REPEAT:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frame_bytes=$((320 * 200 * 3))

seconds() { # command...: wall seconds of one run
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || echo fail >"$work/failed"
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# Two counts for a GIF against the reference frames (raw RGB24, one a
# period): "pictures" is how many of the reference's distinct pictures the
# GIF never shows in their order (its decoding), "timed" how many reference
# frames differ from the GIF sampled at the same rate (its timing too). A
# pixel is right when no channel is off by more than 3: the player's colours
# are 6-bit, widened as (v << 2) | (v >> 4), where a converter that keeps the
# file's 8-bit values differs by up to 3.
wrong_frames() { # reference.raw gif fps
    ffmpeg -v error -y -i "$2" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$work/p.raw" 2>/dev/null
    ffmpeg -v error -y -i "$2" -vf "fps=fps=$3" -f rawvideo -pix_fmt rgb24 "$work/t.raw" 2>/dev/null
    python3 - "$1" "$work/p.raw" "$work/t.raw" "$frame_bytes" <<'PY'
import sys
size = int(sys.argv[4])
def frames(path):
    data = open(path, "rb").read()
    return [data[k * size:(k + 1) * size] for k in range(len(data) // size)]
def close(a, b):
    return a == b or max(abs(x - y) for x, y in zip(a, b)) <= 3
ref, shown, timed = frames(sys.argv[1]), frames(sys.argv[2]), frames(sys.argv[3])
distinct = [f for k, f in enumerate(ref) if k == 0 or f != ref[k - 1]]
missing, j = 0, 0
for f in distinct:
    hit = next((i for i in range(j, min(j + 8, len(shown))) if close(f, shown[i])), None)
    if hit is None:
        missing += 1
    else:
        j = hit + 1
late = sum(1 for k, f in enumerate(ref) if k >= len(timed) or not close(f, timed[k]))
print(f"{missing}/{len(distinct)} {late}/{len(ref)}")
PY
}

printf "%-18s %8s %8s %9s %9s %11s %11s %9s %9s\n" file kc_s ff_s kc_bytes ff_bytes \
    kc_pictures ff_pictures kc_timed ff_timed
for file in "$fixtures"/lpf/*.anm; do
    [ -f "$file" ] || continue
    name=$(basename "$file" .anm)
    best_k=999 best_f=999
    rm -f "$work/failed"
    for ((r = 0; r < repeat; r++)); do
        k=$(seconds "$build/bin/kinoconv" "$file" "$work/k.gif")
        f=$(seconds ffmpeg -v error -y -i "$file" "$work/f.gif")
        best_k=$(echo "if ($k < $best_k) $k else $best_k" | bc)
        best_f=$(echo "if ($f < $best_f) $f else $best_f" | bc)
    done
    # The player's frames, one per record at the file's rate.
    "$build/bin/kinoconv" "$file" - >"$work/ref.raw"
    rate=$(od -An -tu2 -j68 -N2 "$file" | tr -d ' ')
    [ "${rate:-0}" -gt 0 ] || rate=15
    fps="1193182/$(( 4608 / rate * 256 ))"
    kw=$(wrong_frames "$work/ref.raw" "$work/k.gif" "$fps")
    fw=$(wrong_frames "$work/ref.raw" "$work/f.gif" "$fps")
    read -r kp kt <<<"$kw"
    read -r fp ft <<<"$fw"
    printf "%-18s %8.3f %8.3f %9d %9d %11s %11s %9s %9s\n" "${name:0:18}" "$best_k" "$best_f" \
        "$(stat -c %s "$work/k.gif")" "$(stat -c %s "$work/f.gif")" "$kp" "$fp" "$kt" "$ft"
done

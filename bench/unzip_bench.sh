#!/usr/bin/env bash
# Output speed of kinozip against 7-Zip (7zz x) and unar, extracting into a
# tmpfs folder in the same run, and the peak memory of each, for the real
# archives of the old methods and for generated archives of every method.
#
#   bench/unzip_bench.sh [BUILD_DIR]          (default: build)
#
# KINO_BENCH_DIR     work folder on a tmpfs (default /dev/shm/kino_unzip_bench);
#                    generated archives are kept there between runs
# KINO_BENCH_SIZE    size of each generated archive's content (default 64M)
# KINO_BENCH_REPEAT  runs per tool and archive, the median counts (default 5);
#                    the tools take their runs in turn
# KINO_BENCH_ONLY    space-separated generated methods to measure (default all,
#                    e.g. "stored shrink implode4k3"); real archives are left
#                    out when it is set
# KINO_BENCH_CP      1 (default): also time cp of the stored archive's bytes
# KINO_FIXTURES      folder of the real archives (default ../shared/fixtures)
#
# MB/s is output bytes (10^6) per second of wall time. A peer's figure is
# marked "fail" when it exits with an error or writes fewer bytes than the
# archive holds. unar reads one byte past the end of imploded data, and 7-Zip
# refuses data left behind a member, so unar gets its own copy of each
# generated imploded archive with one zero byte behind every member.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
kinozip=$build/bin/kinozip
zipgen=$build/bin/zipgen
work=${KINO_BENCH_DIR:-/dev/shm/kino_unzip_bench}
size=${KINO_BENCH_SIZE:-64M}
repeat=${KINO_BENCH_REPEAT:-5}
only=${KINO_BENCH_ONLY:-}
with_cp=${KINO_BENCH_CP:-1}
fixtures=${KINO_FIXTURES:-$here/../../shared/fixtures}/zip

for tool in "$kinozip" "$zipgen"; do
    [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
done
have7z=$(command -v 7zz || true)
haveunar=$(command -v unar || true)
mkdir -p "$work/gen"

# Generated archives: mixed text and binary content, members of 4 MiB.
gen() { # name method size [member size [pad]]
    local file=$work/gen/$1.zip
    if [ ! -s "$file" ]; then
        "$zipgen" -m "$2" -s "$3" -n "${4:-4M}" --pad "${5:-0}" "$file" || exit 1
    fi
    echo "$file"
}

# The archive unar is given: the padded twin of a generated imploded one.
unar_copy() { # archive
    case $1 in
        */gen/*implode*)
            local base m
            base=$(basename "$1" .zip)
            m=${base##*-}
            gen "$base-pad" "$m" "$size" 4M 1
            ;;
        *) echo "$1" ;;
    esac
}

bytes_below() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

# Bytes an archive holds, from the member list of the real archives or from
# the generated size.
expected_bytes() { # archive
    local base
    base=$(basename "$1")
    if [ -f "$fixtures/MEMBERS.tsv" ] && grep -q "^$base	" "$fixtures/MEMBERS.tsv"; then
        awk -F'\t' -v z="$base" '$1 == z && $3 + 0 <= 6 {s += $5} END {print s + 0}' \
            "$fixtures/MEMBERS.tsv"
    else
        unzip_size=$(numfmt --from=iec "$size")
        echo "$unzip_size"
    fi
}

# One extraction: prints "seconds peak_kb status".
run_once() { # tool archive expected
    local out=$work/out
    rm -rf "$out"
    mkdir -p "$out"
    local start end rc
    start=$EPOCHREALTIME
    case $1 in
        kinozip) /usr/bin/time -f %M -o "$work/mem" "$kinozip" "$2" "$out" >/dev/null 2>&1 ;;
        7zz) /usr/bin/time -f %M -o "$work/mem" 7zz x -y -bd -bso0 -bsp0 "-o$out" "$2" \
                 >/dev/null 2>&1 ;;
        unar) /usr/bin/time -f %M -o "$work/mem" unar -q -f -D -o "$out" "$2" >/dev/null 2>&1 ;;
        cp) /usr/bin/time -f %M -o "$work/mem" cp -r "$2/." "$out/" >/dev/null 2>&1 ;;
    esac
    rc=$?
    end=$EPOCHREALTIME
    local got status=ok
    got=$(bytes_below "$out")
    # kinozip answers 1 for members of methods it does not know; the bytes decide.
    if [ "$got" -lt "$3" ]; then status=fail; fi
    if [ "$1" != kinozip ] && [ "$rc" -ne 0 ]; then status=fail; fi
    echo "$(echo "$end - $start" | bc -l) $(tail -1 "$work/mem" | tr -dc 0-9) $status"
}

# The middle one of the times given (the upper middle for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{t[NR] = $1} END {print t[int(NR / 2) + 1]}'; }

# Median of the runs: prints "MB/s peak_kb status".
measure() { # tool archive expected
    measure_together "$3" "$1" "$2"
}

# The tools' runs taken in turn (one run of each, then the next round), so
# that a change in the machine's load falls on all of them alike. Prints one
# line "MB/s peak_kb status" per tool, in the order given.
measure_together() { # expected tool archive [tool archive ...]
    local expected=$1 i j n t m s
    shift
    local -a tools=() files=() times=() mem=() status=()
    while (($# >= 2)); do
        tools+=("$1")
        files+=("$2")
        times+=("")
        mem+=(0)
        status+=(ok)
        shift 2
    done
    n=${#tools[@]}
    for ((i = 0; i < repeat; ++i)); do
        for ((j = 0; j < n; ++j)); do
            read -r t m s < <(run_once "${tools[j]}" "${files[j]}" "$expected")
            [ "$s" = ok ] || status[j]=fail
            [ -z "$m" ] && m=0
            ((m > mem[j])) && mem[j]=$m
            times[j]+=" $t"
        done
    done
    for ((j = 0; j < n; ++j)); do
        # shellcheck disable=SC2086
        t=$(median ${times[j]})
        printf '%.1f %d %s\n' "$(echo "$expected / $t / 1000000" | bc -l)" "${mem[j]}" \
            "${status[j]}"
    done
}

archives=()
if [ -z "$only" ]; then
    for real in commons-compress__moby-imploded.zip sharpcompress__Zip.shrink.zip \
        sharpcompress__Zip.reduce1.zip sharpcompress__Zip.reduce2.zip \
        sharpcompress__Zip.reduce3.zip sharpcompress__Zip.reduce4.zip; do
        [ -f "$fixtures/$real" ] && archives+=("$fixtures/$real")
    done
fi
for m in ${only:-stored shrink reduce1 reduce2 reduce3 reduce4 implode4k2 implode4k3 implode8k2 \
    implode8k3}; do
    archives+=("$(gen "gen-$size-$m" "$m" "$size")")
done

# cp's figure for the stored archive: the same files, copied from a folder on
# the same tmpfs.
cp_source() { # archive
    local src=$work/cp-$(basename "$1" .zip)
    if [ ! -d "$src" ]; then
        mkdir -p "$src"
        "$kinozip" "$1" "$src" >/dev/null 2>&1
    fi
    echo "$src"
}

echo "| archive | output MB | kinozip MB/s | 7zz x MB/s | unar MB/s | cp MB/s | kinozip / 7zz | kinozip / faster peer | kinozip / cp | kinozip peak RSS | 7zz peak RSS | unar peak RSS |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for a in "${archives[@]}"; do
    exp=$(expected_bytes "$a")
    real_repeat=$repeat
    # Small real archives: more runs, so that one slow start does not count.
    [ "$exp" -lt 10000000 ] && repeat=$((real_repeat * 5))
    p7="-" p7m="-" pu="-" pum="-" pc="-" s7=fail su=fail sc=fail
    withcp=0
    [[ $with_cp = 1 && $a = */gen/*-stored.zip ]] && withcp=1
    runs=(kinozip "$a")
    [ -n "$have7z" ] && runs+=(7zz "$a")
    [ -n "$haveunar" ] && runs+=(unar "$(unar_copy "$a")")
    ((withcp)) && runs+=(cp "$(cp_source "$a")")
    {
        read -r k km ks
        [ -n "$have7z" ] && read -r p7 p7m s7
        [ -n "$haveunar" ] && read -r pu pum su
        ((withcp)) && read -r pc _ sc
    } < <(measure_together "$exp" "${runs[@]}")
    repeat=$real_repeat
    peer=0
    [ "$s7" = ok ] && peer=$p7
    if [ "$su" = ok ] && (($(echo "$pu > $peer" | bc -l))); then peer=$pu; fi
    ratio="-" ratio7="-" ratiocp="-"
    (($(echo "$peer > 0" | bc -l))) && ratio=$(printf '%.2fx' "$(echo "$k / $peer" | bc -l)")
    [ "$s7" = ok ] && ratio7=$(printf '%.2fx' "$(echo "$k / $p7" | bc -l)")
    [ "$sc" = ok ] && ratiocp=$(printf '%.2fx' "$(echo "$k / $pc" | bc -l)")
    [ "$s7" = ok ] || p7="fail ($p7)"
    [ "$su" = ok ] || pu="fail ($pu)"
    [ "$sc" = ok ] || [ "$pc" = - ] || pc="fail ($pc)"
    [ "$ks" = ok ] || k="fail ($k)"
    printf '| %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %s KB | %s KB | %s KB |\n' \
        "$(basename "$a")" "$(echo "$exp / 1000000" | bc -l)" "$k" "$p7" "$pu" "$pc" "$ratio7" \
        "$ratio" "$ratiocp" "$km" "$p7m" "$pum"
done
[ -n "$only" ] && { rm -rf "$work/out" "$work/mem"; exit 0; }

# Peak memory for a 256 MiB archive: one stored member of 256 MiB, and 64
# imploded members of 4 MiB.
echo
echo "| 256 MiB archive | kinozip peak RSS | kinozip MB/s |"
echo "|---|---:|---:|"
for big in "stored 256M" "implode8k3 4M"; do
    set -- $big
    a=$(gen "gen-256M-$1-$2" "$1" 256M "$2")
    read -r k km ks < <(repeat=1 measure kinozip "$a" $((256 << 20)))
    echo "| $(basename "$a") | $km KB | $k ($ks) |"
done
rm -rf "$work/out" "$work/mem"

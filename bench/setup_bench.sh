#!/usr/bin/env bash
# Installing the suite from its distribution disks into a tmpfs folder,
# against copying the same plain files with cp -r and unpacking the same
# archive with 7-Zip (7zz x), in the same run, the runs taking turns.
#
#   bench/setup_bench.sh [BUILD_DIR]          (default: build)
#
# KINO_BENCH_DIR     work folder on a tmpfs (default: a new folder in /dev/shm)
# KINO_BENCH_REPEAT  runs of each, the median counts (default 7)
#
# The installer runs headless with the script of the unattended install
# (tools/install_suite.sh): dialogs, copying, unpacking, PROJECTS.ZVT and the
# menu group through the Program Manager stand-in. 7-Zip cannot unpack the
# reduced members (it reports them and goes on), so its share of the work is
# smaller than the installer's; the figures say how much it wrote.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
disks=$build/dist
repeat=${KINO_BENCH_REPEAT:-7}
work=${KINO_BENCH_DIR:-$(mktemp -d /dev/shm/kino_setup_bench_XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# The same first disk without the shell: the installation without its menu step.
cp -r "$disks/disk1" "$work/disk1-noshell"
rm "$work/disk1-noshell/PROGMAN.EXE"

script=$work/install.script
printf '%s\n' 'type 101 D:\' 'click 1' 'type 105 B:\' 'click 1' 'answer ok' >"$script"
: >"$work/setup.times"
: >"$work/noshell.times"
: >"$work/peer.times"
for i in $(seq "$repeat"); do
    dest=$work/setup$i
    mkdir -p "$dest" "$work/home$i" "$work/run$i"
    chmod 700 "$work/run$i"
    start=$(now)
    env -i PATH=/usr/bin:/bin HOME="$work/home$i" XDG_RUNTIME_DIR="$work/run$i" \
        XDG_DATA_HOME="$work/home$i/data" XDG_CONFIG_HOME="$work/home$i/config" \
        KINO_WIN_DRIVER=headless KINO_WIN_SCRIPT="$script" KINO_WIN_TRANSCRIPT="$work/t$i.log" \
        KINO_DRIVES="A=$disks/disk1;B=$disks/disk2;D=$dest" "$disks/disk1/SETUP.EXE" 2>/dev/null
    end=$(now)
    grep -q 'installed the software successfully' "$work/t$i.log" || echo "run $i: install failed" >&2
    echo "$end - $start" | bc -l >>"$work/setup.times"

    dest=$work/noshell$i
    mkdir -p "$dest"
    start=$(now)
    env -i PATH=/usr/bin:/bin HOME="$work/home$i" XDG_RUNTIME_DIR="$work/run$i" \
        KINO_WIN_DRIVER=headless KINO_WIN_SCRIPT="$script" KINO_WIN_TRANSCRIPT="$work/n$i.log" \
        KINO_DRIVES="A=$work/disk1-noshell;B=$disks/disk2;D=$dest" "$work/disk1-noshell/SETUP.EXE" \
        2>/dev/null
    end=$(now)
    echo "$end - $start" | bc -l >>"$work/noshell.times"

    peer=$work/peer$i
    start=$(now)
    mkdir -p "$peer"
    cp -r "$disks/disk1/KINO" "$disks/disk1/NAPHOOK" "$peer/" 2>/dev/null
    mkdir -p "$peer/ANIM"
    cp "$disks/disk2/ANIM/ANIMS.TXT" "$peer/ANIM/"
    7zz x -y -bso0 -bsp0 -bse0 -o"$peer/ANIM" "$disks/disk2/ANIM/ANIMS.ZIP" >/dev/null 2>&1
    end=$(now)
    echo "$end - $start" | bc -l >>"$work/peer.times"
done
setupBytes=$(du -sb --exclude=projects.zvt "$work/setup1" | cut -f1)
peerBytes=$(du -sb "$work/peer1" | cut -f1)
s=$(median <"$work/setup.times")
n=$(median <"$work/noshell.times")
p=$(median <"$work/peer.times")
printf 'installer (headless SETUP.EXE)   %8.1f ms   %9d bytes written\n' "$(echo "$s*1000" | bc -l)" "$setupBytes"
printf 'installer, no menu step         %8.1f ms\n' "$(echo "$n*1000" | bc -l)"
printf 'cp -r + 7zz x                    %8.1f ms   %9d bytes written\n' "$(echo "$p*1000" | bc -l)" "$peerBytes"
printf 'ratio installer / peers          %8.2f   (no menu step: %.2f)\n' "$(echo "$s/$p" | bc -l)" \
    "$(echo "$n/$p" | bc -l)"

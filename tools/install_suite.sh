#!/usr/bin/env bash
# tools/install_suite.sh DEST [BUILD]: installs the suite from BUILD's
# distribution disks (default build/) into the folder DEST, unattended, with
# the headless Windows driver: the disks become drives A: and B:, DEST drive
# D:, and a script answers the dialogs as a person would. The transcript of
# the run is left in DEST.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: install_suite.sh DEST [BUILD]}
build=${2:-$here/build}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
disks=$(cd "$build/dist" && pwd)
script=$(mktemp)
trap 'rm -f "$script"' EXIT
printf '%s\n' 'type 101 D:\' 'click 1' 'type 105 B:\' 'click 1' 'answer ok' >"$script"
KINO_WIN_DRIVER=headless KINO_WIN_SCRIPT="$script" KINO_WIN_TRANSCRIPT="$dest.log" \
KINO_DRIVES="A=$disks/disk1;B=$disks/disk2;D=$dest" \
    "$disks/disk1/SETUP.EXE"
grep -q 'successfully' "$dest.log" && ! grep -q 'not been successfully' "$dest.log"

#!/usr/bin/env bash
# tools/install_suite.sh DEST [BUILD]: installs the suite from BUILD's
# distribution disks (default build/) into the folder DEST, unattended, with
# the headless Windows driver: the disks become drives A: and B:, and a
# script answers the dialogs as a person would. DEST is named to the
# installer by its DOS form on drive Z: (the host's root), so the installed
# PROJECTS.ZVT needs no drive mapping later. The transcript of the run is
# left in DEST.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: install_suite.sh DEST [BUILD]}
build=${2:-$here/build}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd -P)
disks=$(cd "$build/dist" && pwd -P)
dos="Z:${dest//\//\\}"
if [ ${#dos} -gt 65 ]; then
    echo "install_suite.sh: $dos is longer than the 65 characters a destination may have" >&2
    exit 2
fi
script=$(mktemp)
trap 'rm -f "$script"' EXIT
printf '%s\n' "type 101 $dos" 'click 1' 'type 105 B:\' 'click 1' 'answer ok' >"$script"
KINO_WIN_DRIVER=headless KINO_WIN_SCRIPT="$script" KINO_WIN_TRANSCRIPT="$dest.log" \
KINO_DRIVES="${KINO_DRIVES:+$KINO_DRIVES;}A=$disks/disk1;B=$disks/disk2" \
    "$disks/disk1/SETUP.EXE"
grep -q 'installed the software successfully' "$dest.log"

#!/usr/bin/env bash
# Plays the bundled demo animations: in a window when a display is present,
# otherwise headless with the real clock.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
demos=()
for f in build/demo/*.anm build/demo/*.anim; do [ -f "$f" ] && demos+=("$f"); done
if [ ${#demos[@]} -eq 0 ]; then
    echo "No demo animations were built; running the player without files."
    "$bin/kinovue"
    exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${KINOVUE_DRIVER:-}" ]; then
    export KINOVUE_DRIVER=headless KINOVUE_CLOCK=real
    echo "No display: playing headless with the real clock."
fi
"$bin/kinovue" -o "${demos[@]}"
if [ -n "${KINOVUE_CAPTURE:-}" ]; then
    echo "Capture written to $KINOVUE_CAPTURE (frames.log and PNG frames)."
fi

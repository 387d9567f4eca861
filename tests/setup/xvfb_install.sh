#!/usr/bin/env bash
# The whole installation under Xvfb with the Qt driver, driven by xdotool as
# a person would, with screenshots of the dialogs, the meter and the closing
# message box. Not part of ctest (it needs seconds of real time); run by hand:
#
#   tests/setup/xvfb_install.sh OUTDIR [BUILD] [DISPLAY_NUMBER]
#
# OUTDIR receives the screenshots (PNG), the installed tree (dest/) and the
# home folder with the menu the Program Manager stand-in wrote (home/).
set -euo pipefail
out=${1:?usage: xvfb_install.sh OUTDIR [BUILD] [DISPLAY_NUMBER]}
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:-$here/build}" && pwd)
number=${3:-16}
mkdir -p "$out/dest" "$out/home" "$out/run"
out=$(cd "$out" && pwd)
chmod 700 "$out/run"
export DISPLAY=:$number
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
shot() { /usr/bin/import -window root "$out/$1.png"; }
window() { # the newest window whose title is $1, waiting for it
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) && [ -n "$w" ] && { echo "$w"; return; }
        sleep 0.1
    done
    echo "no window $1" >&2
    return 1
}
keys() { # keys to window $1: focus it, then type
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    shift
    xdotool "$@"
}
# Something read-only in the way of one file, so that a message box stops
# the copying with the meter half way.
mkdir -p "$out/dest/KINOVUE/NAPHOOK"
echo "in the way" >"$out/dest/KINOVUE/NAPHOOK/NAPHOOK.H"
chmod 444 "$out/dest/KINOVUE/NAPHOOK/NAPHOOK.H"
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$out/home" XDG_RUNTIME_DIR="$out/run" \
    XDG_DATA_HOME="$out/home/data" XDG_CONFIG_HOME="$out/home/config" \
    KINO_DRIVES="A=$build/dist/disk1;B=$build/dist/disk2;D=$out/dest" \
    "$build/dist/disk1/SETUP.EXE" 2>/dev/null &
setup=$!

w=$(window "KINOVUE Suite"); sleep 0.5; shot 1-destination
keys "$w" key ctrl+a; keys "$w" type --delay 20 'd:\kinovue'; keys "$w" key Return
w=$(window "Install"); sleep 0.5
xdotool windowmove "$w" 300 520; sleep 0.3; shot 2-meter-and-message-box
chmod 644 "$out/dest/KINOVUE/NAPHOOK/NAPHOOK.H"
keys "$w" key Return # Retry: now it can be replaced
w=$(window "KINOVUE Suite"); sleep 0.5; shot 3-insert-disk
keys "$w" key ctrl+a; keys "$w" type --delay 20 'b:\'; keys "$w" key Return
w=$(window "Install"); sleep 0.5; shot 4-closing-message
keys "$w" key Return
wait $setup
ls "$out/dest/KINOVUE" "$out/home/data/applications"

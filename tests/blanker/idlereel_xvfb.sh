#!/usr/bin/env bash
# IdleReel and NAPHOOK on a real X server, by hand (too slow for CI: about
# four minutes of real idle time). Under Xvfb with a tray (trayer) and a
# window manager (matchbox), with the qt driver and the X11 journal source:
#   - the tray icon, its menu, Preferences and About, as screenshots;
#   - the idle minutes set to 1 through Preferences, driven by xdotool;
#   - xdotool input every 15 s keeps the player from starting;
#   - a real idle minute starts kinovue full screen on the demo animations
#     (screenshot), with "blanking" in the state file;
#   - xdotool mousemove ends the player, which writes "not blanking";
#   - IdleReel watches again: after another idle minute the player starts
#     again;
#   - a C program linked against libnaphook.so sees GETLASTEVENTTIME move
#     when xdotool types.
#
#   tests/blanker/idlereel_xvfb.sh [BUILD_DIR] [DISPLAY_NUMBER] [OUT_DIR]
#
# Screenshots (PNG) go to OUT_DIR (default: a new temporary folder, printed).
# Needs xvfb, trayer, matchbox-window-manager, xdotool and imagemagick (import).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
display=:${2:-15}
out=${3:-$(mktemp -d /tmp/idlereel_xvfb_XXXXXX)}
mkdir -p "$out"
work=$(mktemp -d /tmp/idlereel_xvfb_work_XXXXXX)
source "$here/xvfb_session.sh"

shot() { import -window root "$out/$1.png" && echo "      screenshot $out/$1.png"; }

start_x
matchbox-window-manager -use_titlebar no >"$work/wm.log" 2>&1 &
pids+=($!)
sleep 0.5
trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0x404040 >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1

# The player and the demo animations of the build, through the project names.
printf 'KINO:    %s\r\nANIM:    %s\r\n' "$build/bin" "$build/demo" >"$work/cwd/PROJECTS.ZVT"
cd "$work/cwd" || exit 1
"$build/bin/idlereel" >"$work/idlereel.out" 2>&1 &
idlereel=$!
pids+=($idlereel)
sleep 2
# trayer puts the one icon at the right edge, in the middle.
tray_x=1012 tray_y=384
shot tray

xdotool mousemove $tray_x $tray_y click 3
sleep 1
shot tray_menu
# Preferences is the second last item, About the last.
xdotool mousemove $((tray_x - 120)) $((tray_y + 146)) click 1
sleep 1
shot preferences
xdotool mousemove 140 52 click 1
xdotool key ctrl+a BackSpace
xdotool type 1
xdotool key Return
sleep 1

xdotool mousemove $tray_x $tray_y click 3
sleep 1
xdotool mousemove $((tray_x - 130)) $((tray_y + 168)) click 1
sleep 1
shot about
xdotool key Return
sleep 1

player() { pgrep -P "$idlereel" >/dev/null; }
state() { tr -d '\r' <"$work/cwd/kinovue.zvt" 2>/dev/null; }

# Input every 15 s for 80 s: no start.
started=no
for _ in $(seq 16); do
    xdotool key shift
    sleep 5
    player && started=yes
done
check "input keeps the player from starting" [ $started = no ]

# An idle minute: the player starts (within 60 s + a tick + its start).
for _ in $(seq 80); do player && break; sleep 1; done
check "an idle minute starts the player" player
sleep 4
shot player
check "the state file says blanking" [ "$(state)" = "blanking" ]
pgrep -a -P "$idlereel" | sed 's/^/      /'

xdotool mousemove 200 200
sleep 0.5
xdotool mousemove 400 300
for _ in $(seq 50); do player || break; sleep 0.1; done
check "mouse movement ends the player" not player
check "the player wrote not blanking" [ "$(state)" = "not blanking" ]

# Watching again: the next start comes after another idle minute, not before.
sleep 30
check "no new start within half a minute" not player
for _ in $(seq 60); do player && break; sleep 1; done
check "IdleReel watches again and starts the player after the next idle minute" player
sleep 2
xdotool key space
for _ in $(seq 50); do player || break; sleep 0.1; done
check "a key ends the player" not player

# Closing IdleReel from its tray menu ends it.
xdotool mousemove $tray_x $tray_y click 3
sleep 1
xdotool mousemove $((tray_x - 120)) $((tray_y + 122)) click 1
for _ in $(seq 50); do alive "$idlereel" || break; sleep 0.1; done
check "Close in the tray menu ends IdleReel" not alive "$idlereel"
sed 's/^/      idlereel: /' "$work/idlereel.out"

# NAPHOOK from a plain C program.
"$build/bin/naphook_idle" 5 >"$work/naphook.out" 2>&1 &
naphook=$!
pids+=($naphook)
sleep 2
xdotool type hello
sleep 3.5
wait $naphook
sed 's/^/      naphook_idle: /' "$work/naphook.out"
times=$(sed -n 's/.*last event at \([0-9]*\).*/\1/p' "$work/naphook.out" | sort -u | wc -l)
check "GETLASTEVENTTIME moves when xdotool types" [ "$times" -ge 2 ]

echo "screenshots in $out"
[ $failures -eq 0 ]

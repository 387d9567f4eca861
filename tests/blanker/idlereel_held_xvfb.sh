#!/usr/bin/env bash
# IdleReel never blanks over a film, on a real X server, by hand (about six
# minutes of real idle time, so not in CI). Under Xvfb with a tray (trayer),
# a window manager (matchbox) and a session bus of its own
# (dbus-run-session), idle minutes set to 1 through Preferences:
#   - a full-screen window that IdleReel did not start (kinovue, windowed
#     off, started by this script) holds the player off through an idle
#     minute; once it is gone, the next idle minute starts the player;
#   - a program holding an org.freedesktop.ScreenSaver inhibition (Debian's python3
#     with dbus) holds it off the same way, until it leaves the bus.
#
#   tests/blanker/idlereel_held_xvfb.sh [BUILD_DIR] [DISPLAY_NUMBER]
#
# Needs xvfb, trayer, matchbox-window-manager, xdotool, x11-utils (xprop),
# dbus (dbus-run-session) and python3-dbus.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${IDLEREEL_HELD_BUS:-}" ]; then
    IDLEREEL_HELD_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
build=$(cd "${1:-$here/../../build}" && pwd)
display=:${2:-15}
work=$(mktemp -d /tmp/idlereel_held_XXXXXX)
mkdir -p "$work/film"
source "$here/xvfb_session.sh"

start_x
matchbox-window-manager -use_titlebar no >"$work/wm.log" 2>&1 &
pids+=($!)
sleep 0.5
trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0x404040 >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1

printf 'KINO:    %s\r\nANIM:    %s\r\n' "$build/bin" "$build/demo" >"$work/cwd/PROJECTS.ZVT"
cd "$work/cwd" || exit 1
"$build/bin/idlereel" >"$work/idlereel.out" 2>&1 &
idlereel=$!
pids+=($idlereel)
sleep 2
player() { pgrep -P "$idlereel" >/dev/null; }

# Idle minutes 1, through the tray menu's Preferences (as idlereel_xvfb.sh does).
tray_x=1012 tray_y=384
xdotool mousemove $tray_x $tray_y click 3
sleep 1
xdotool mousemove $((tray_x - 120)) $((tray_y + 146)) click 1
sleep 1
xdotool mousemove 140 52 click 1
xdotool key ctrl+a BackSpace
xdotool type 1
xdotool key Return
sleep 1
# The film: kinovue full screen on the demo, started here, not by IdleReel.
cp "$build/demo/"* "$work/film/"
"$build/bin/kinovue" -s -c "$work/film/*.*" >"$work/film.out" 2>&1 &
film=$!
pids+=($film)
sleep 2
active=$(xdotool getactivewindow 2>/dev/null)
check "the film is the active window" [ -n "$active" ]
xprop -id "$active" _NET_WM_STATE 2>/dev/null | sed 's/^/      /'
echo "      (90 s of idle time with the film on)"
held=yes
for _ in $(seq 90); do player && held=no && break; sleep 1; done
check "no player over a full-screen film for 90 idle seconds" [ $held = yes ]
kill "$film"
echo "      (film ended; waiting up to 75 s for the player)"
for _ in $(seq 75); do player && break; sleep 1; done
check "the player starts once the film has ended" player
xdotool mousemove 10 10
sleep 0.3
xdotool mousemove 300 300
for _ in $(seq 50); do player || break; sleep 0.1; done

# An inhibition through the session bus.
/usr/bin/python3 - "$work/inhibited" <<'PY' &
import dbus, sys, time
bus = dbus.SessionBus()
saver = bus.get_object("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
cookie = saver.Inhibit("idlereel_held_xvfb", "a film", dbus_interface="org.freedesktop.ScreenSaver")
open(sys.argv[1], "w").write(str(cookie))
time.sleep(400)
PY
inhibitor=$!
pids+=($inhibitor)
for _ in $(seq 50); do [ -s "$work/inhibited" ] && break; sleep 0.1; done
check "the inhibition was granted (cookie $(cat "$work/inhibited" 2>/dev/null))" [ -s "$work/inhibited" ]
echo "      (90 s of idle time with the inhibition held)"
held=yes
for _ in $(seq 90); do player && held=no && break; sleep 1; done
check "no player for 90 idle seconds while a program inhibits screen saving" [ $held = yes ]
kill "$inhibitor"
echo "      (the inhibitor left the bus; waiting up to 75 s for the player)"
for _ in $(seq 75); do player && break; sleep 1; done
check "the player starts once the inhibitor has left" player
xdotool mousemove 10 10
sleep 0.3
xdotool mousemove 300 300
sed 's/^/      idlereel: /' "$work/idlereel.out"
[ $failures -eq 0 ]

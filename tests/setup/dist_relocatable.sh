#!/usr/bin/env bash
# The distribution disks work wherever they are copied to: every program and
# library on them finds the suite's libraries in its own folder ($ORIGIN),
# and the suite installed from a copy runs on the installed libraries.
#   tests/setup/dist_relocatable.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: dist_relocatable.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/copy/dist"
cp -r "$build/dist/disk1" "$build/dist/disk2" "$work/copy/dist/"

status=0
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q 'ELF' || continue
    dynamic=$(readelf -d "$file")
    runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dynamic")
    if grep -q '(RPATH)' <<<"$dynamic" || [[ -n $runpath && $runpath != '$ORIGIN' ]]; then
        echo "${file#"$work"/}: library path '$runpath' is not \$ORIGIN"
        status=1
    fi
    for lib in $(sed -n 's/.*(NEEDED).*\[\(libkino[^]]*\)\]/\1/p' <<<"$dynamic"); do
        [ -f "$(dirname "$file")/$lib" ] || { echo "${file#"$work"/}: $lib is not beside it"; status=1; }
    done
done < <(find "$work/copy/dist" -type f -print0)

"$here/tools/install_suite.sh" "$work/installed" "$work/copy"
for program in KINO/IDLEREEL.EXE NAPHOOK/NAPHOOK.DLL; do
    where=$(ldd "$work/installed/$program" | sed -n 's/.*libkinowin.so => \([^ ]*\).*/\1/p')
    if [ "$where" != "$work/installed/$(dirname "$program")/libkinowin.so" ]; then
        echo "installed $program takes libkinowin.so from '$where'"
        status=1
    fi
done
printf 'wait 1000\n' >"$work/idle.script"
mkdir -m 700 "$work/run"
(cd "$work/installed" && env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/run" \
    KINO_WIN_DRIVER=headless KINO_WIN_SCRIPT="$work/idle.script" \
    KINO_WIN_TRANSCRIPT="$work/idle.log" KINO/IDLEREEL.EXE) || { echo "installed IdleReel failed"; status=1; }
grep -q 'start IdleReel' "$work/idle.log" || { echo "installed IdleReel wrote no transcript"; status=1; }

# Without the display plugin, a program with a display says so once and runs
# headless.
mkdir "$work/bare"
cp "$work/installed/KINO/IDLEREEL.EXE" "$work/installed/KINO/libkinowin.so" "$work/bare/"
(cd "$work/installed" && env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/run" DISPLAY=:1 \
    QT_QPA_PLATFORM=offscreen KINO_WIN_SCRIPT="$work/idle.script" \
    KINO_WIN_TRANSCRIPT="$work/bare.log" timeout 20 "$work/bare/IDLEREEL.EXE") 2>"$work/bare.err" ||
    { echo "IdleReel without the plugin failed"; status=1; }
grep -qx 'IdleReel: the qt driver cannot start here; running headless' "$work/bare.err" ||
    { echo "no notice without the plugin:"; cat "$work/bare.err"; status=1; }
grep -q 'start IdleReel' "$work/bare.log" || { echo "no headless run without the plugin"; status=1; }
exit $status

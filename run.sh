#!/usr/bin/env bash
# ./run.sh demo   build and play the bundled demo animations
# ./run.sh test   build and run every test
# ./run.sh build  build only
# KINO_PRESET=asan ./run.sh test builds with the sanitizers into build-asan/
# (as CI does); the default preset builds into build/.
set -euo pipefail
cd "$(dirname "$0")"

need_packages() {
    local missing=()
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    command -v g++ >/dev/null || missing+=(g++)
    command -v clang++ >/dev/null || missing+=(clang)
    command -v ffmpeg >/dev/null || missing+=(ffmpeg)
    command -v 7zz >/dev/null || missing+=(7zip)
    command -v Xvfb >/dev/null || missing+=(xvfb)
    command -v xauth >/dev/null || missing+=(xauth)
    command -v tmux >/dev/null || missing+=(tmux)
    command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
    command -v update-mime-database >/dev/null || missing+=(shared-mime-info)
    command -v xdg-mime >/dev/null || missing+=(xdg-utils)
    command -v mimetype >/dev/null || missing+=(libfile-mimeinfo-perl)
    # The Windows stand-in: Qt widgets and D-Bus, Xlib and RECORD (XTest), a
    # private session bus and a tray host for its tests and screenshots.
    command -v dbus-run-session >/dev/null || missing+=(dbus-daemon)
    command -v xdotool >/dev/null || missing+=(xdotool)
    command -v trayer >/dev/null || missing+=(trayer)
    command -v matchbox-window-manager >/dev/null || missing+=(matchbox-window-manager)
    # Nimbus Sans: the Helvetica widths that the dialog templates were laid out for.
    dpkg -s fonts-urw-base35 >/dev/null 2>&1 || missing+=(fonts-urw-base35)
    # The installer's tests: a menu reader, and unshare for a small file system.
    dpkg -s python3-xdg >/dev/null 2>&1 || missing+=(python3-xdg)
    command -v unshare >/dev/null || missing+=(util-linux)
    for dev in libsdl2-dev libpng-dev libgtest-dev libbenchmark-dev qt6-base-dev libx11-dev \
        libxtst-dev libchafa-dev libgif-dev; do
        dpkg -s "$dev" >/dev/null 2>&1 || missing+=("$dev")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

# Only what the player and its demo need to build and show a picture, so
# that a fresh machine gets to the first picture without the test tools.
need_demo_packages() {
    local missing=()
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    command -v g++ >/dev/null || missing+=(g++)
    for dev in libsdl2-dev libpng-dev libgif-dev; do
        dpkg -s "$dev" >/dev/null 2>&1 || missing+=("$dev")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

build() {
    local preset="${KINO_PRESET:-default}"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "${KINO_JOBS:-$(nproc)}"
}

case "${1:-}" in
    build)
        need_packages
        build
        ;;
    test)
        need_packages
        build
        ctest --preset "${KINO_PRESET:-default}" -j "${KINO_JOBS:-$(nproc)}"
        ;;
    demo)
        # Only what the demo needs: a few packages, the player and the two
        # demo animations.
        need_demo_packages
        KINO_PRESET=demo build
        exec bash tools/demo.sh
        ;;
    *)
        echo "usage: ./run.sh demo|test|build" >&2
        exit 2
        ;;
esac

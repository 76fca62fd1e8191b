#!/usr/bin/env bash
# Screenshots of the main window under Xvfb, light and dark: DIR/window-light.png, DIR/window-dark.png.
# Usage: scripts/screenshot.sh [DIR] [path/to/lightwren] [DESK]   (needs xvfb-run and ImageMagick's import)
# DESK is a DRM tree under tests/data/drm: desk (the default), or damaged (monitors whose EDIDs are).
set -euo pipefail
out=$(realpath -m "${1:-screenshots}")
exe=$(realpath "${2:-build/src/lightwren}")
desk=${3:-desk}
mkdir -p "$out"

if [[ ${LIGHTWREN_SCREENSHOT_INNER:-} != 1 ]]; then
    for appearance in light dark; do
        LIGHTWREN_SCREENSHOT_INNER=1 LIGHTWREN_APPEARANCE=$appearance \
            xvfb-run -a -s '-screen 0 1400x1000x24' "$0" "$out" "$exe" "$desk"
        mv "$out/window.png" "$out/window-$appearance.png"
        echo "$out/window-$appearance.png"
    done
    exit 0
fi

home=$(mktemp -d)
# The test fixtures' camera and monitors, so the window shows what a working desk looks like.
data=$(cd "$(dirname "$0")/../tests/data" && pwd)
XDG_CONFIG_HOME=$home DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus LIGHTWREN_CAMERAS=$data/cameras/two-cameras.json \
    LIGHTWREN_DRM_ROOT=$data/drm/$desk "$exe" 2>"$home/stderr" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
sleep 6
kill -0 "$pid" 2>/dev/null || { cat "$home/stderr" >&2; exit 1; }
# Without a window manager the window sits at the origin, undecorated.
import -window root -crop 1060x760+0+0 +repage "$out/window.png"

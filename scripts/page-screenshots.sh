#!/usr/bin/env bash
# Renders every page, light and dark, at 940×650, 1400×900 and a tall 940-wide window, with a full
# model (long camera name, six monitors, one with a damaged EDID, 40 readings), an empty one and (the
# overview only) one whose banner says an export failed, and the full one again with every text about
# 40 % longer (-long), into DIR (default build/page-screenshots). Needs a build with the page_screenshots target.
# With QT_SCALE_FACTOR=2 in the environment the same renders come at 200 %.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/page-screenshots}
mkdir -p "$out"
# The screen holds the largest window at the scale asked for.
scale=${QT_SCALE_FACTOR:-1}
scale=${scale%%.*}
screen="-screen 0 $((1600 * ${scale:-1}))x$((2000 * ${scale:-1}))x24"
xvfb-run -a -s "$screen" "$build/tests/desktop/pages/page_screenshots" "$out"
xvfb-run -a -s "$screen" "$build/tests/desktop/pages/page_screenshots" "$out" --empty
xvfb-run -a -s "$screen" "$build/tests/desktop/pages/page_screenshots" "$out" --troubled
xvfb-run -a -s "$screen" "$build/tests/desktop/pages/page_screenshots" "$out" --long-texts
echo "$out"

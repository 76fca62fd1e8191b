#!/usr/bin/env bash
# Renders every page, light and dark, at 940×650, 1400×900 and a tall 940-wide window, with a full
# model (long camera name, six monitors, one with a damaged EDID, 40 readings), an empty one and (the
# overview only) one whose banner says an export failed, into DIR (default build/page-screenshots). Needs a build with the page_screenshots target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/page-screenshots}
mkdir -p "$out"
xvfb-run -a -s '-screen 0 1600x2000x24' "$build/tests/desktop/pages/page_screenshots" "$out"
xvfb-run -a -s '-screen 0 1600x2000x24' "$build/tests/desktop/pages/page_screenshots" "$out" --empty
xvfb-run -a -s '-screen 0 1600x2000x24' "$build/tests/desktop/pages/page_screenshots" "$out" --troubled
echo "$out"

#!/usr/bin/env bash
# Takes the README's picture of the demo: starts the built application in the demo on a private Xvfb
# screen with a session running, waits until a few readings have moved both monitors, saves the window
# as PNG (docs/demo.png unless given) and ends the application with SIGTERM, which restores them.
# Build first (scripts/run-app.sh); needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ ${1-} != --on-screen ]]; then
    output=$(realpath -m "${1:-$root/docs/demo.png}")
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --on-screen "$output"
fi
output=$2
adjustments=${LIGHTWREN_SCREENSHOT_ADJUSTMENTS:-4}
limit=$((SECONDS + 180))

log=$(mktemp)
runner=''
finish() {
    if [[ -n $runner ]]; then
        kill -TERM "$runner" 2>/dev/null
        wait "$runner" || true # the picture is taken; how the application ends is not its concern
    fi
    rm -f "$log"
}
trap finish EXIT
give_up() {
    echo "screenshot: $1" >&2
    exit 1
}

LIGHTWREN_START_SESSION=1 LIGHTWREN_EMULATED_I2C_WRITES=$log "$root/scripts/demo/run-demo.sh" "$root/build/src/lightwren" &
runner=$!

window=''
until [[ -n $window ]]; do
    ((SECONDS < limit)) || give_up "no window of the application appeared"
    kill -0 "$runner" 2>/dev/null || give_up "the application ended before its window appeared"
    sleep 0.5
    window=$(xdotool search --onlyvisible --classname '^lightwren$' 2>/dev/null | head -n 1 || true)
done
# The first reading only notes each monitor's brightness; each later one moves both.
moved() { grep -c "^i2c-$1 setvcp" "$log" || true; }
until (($(moved 5) >= adjustments && $(moved 6) >= adjustments)); do
    ((SECONDS < limit)) || give_up "the monitors did not follow the readings"
    kill -0 "$runner" 2>/dev/null || give_up "the application ended during the session"
    sleep 0.5
done
sleep 1 # the views redraw
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "screenshot: wrote $output" >&2

#!/bin/sh
# Two UI self-checks started while the application runs on the same session bus: both must pass and
# the application must still be running afterwards, on a session bus of the script's own.
# Usage: beside_running_app.sh LIGHTWREN
set -eu
exe=$1
work=$(mktemp -d)
app=
bus=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "$bus" ] && kill "$bus" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/drm"
printf '{"cameras": []}\n' >"$work/no-cameras.json"
mkdir -m 700 "$work/run"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
# Its socket in the runtime folder above, so nothing stays in /tmp.
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --address="unix:dir=$work/run" --print-address=1 \
    --print-pid=3 3>"$work/bus.pid")
export DBUS_SESSION_BUS_ADDRESS
bus=$(cat "$work/bus.pid")
export LIGHTWREN_CAMERAS="$work/no-cameras.json" LIGHTWREN_DRM_ROOT="$work/drm"

"$exe" >"$work/app.log" 2>&1 &
app=$!
# Until the application owns its name on the bus, a check started now would not be "beside" it.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null | grep -qi lightwren; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$app" 2>/dev/null; then
        echo "the application never took its bus name" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
    sleep 0.1
done

"$exe" --ui-smoke "$work/first" &
first=$!
status=0
"$exe" --ui-smoke "$work/second" || status=$?
wait "$first" || status=$?
[ "$status" -eq 0 ] || { echo "a self-check failed with status $status" >&2; exit 1; }

for dir in first second; do
    for name in overview-light overview-dark readings preferences; do
        [ "$(wc -c <"$work/$dir/$name.png")" -gt 5000 ] || { echo "$dir/$name.png is too small" >&2; exit 1; }
    done
    grep -q '^PASS: ' "$work/$dir/result.txt" || { echo "$dir/result.txt is missing" >&2; exit 1; }
done
kill -0 "$app" 2>/dev/null || { echo "the application did not survive the self-checks" >&2; exit 1; }

#!/usr/bin/env bash
# A day-long session in small: "Until stopped" at a 60 s and at a 5 s interval, each watched for
# MINUTES minutes (default 10) on the hardware-free demo (synthetic camera, two simulated monitors,
# window open under Xvfb), then scaled to an hour. Prints a table of the application's own CPU
# (children excluded), split into its cost while resting and per reading, and its RSS growth.
#
# The two runs share the machine; their difference gives the cost of a reading:
#   per reading = (CPU at 5 s - CPU at 60 s) / (readings at 5 s - readings at 60 s)
#   resting     = CPU at 60 s - its readings x per reading
# Usage: bench/until_stopped_cost.sh [path/to/lightwren] [minutes]
set -euo pipefail
exe=$(realpath "${1:-build/src/lightwren}")
minutes=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
[[ -x $(dirname "$exe")/lightwren-ddc ]] || { echo "build lightwren-ddc first: it drives the monitors" >&2; exit 1; }

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && ${QT_QPA_PLATFORM:-} != offscreen ]]; then
    exec xvfb-run -a -s '-screen 0 1400x1000x24' "$0" "$exe" "$minutes"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}" $(cat "$work"/run-*/scene.pid 2>/dev/null); do kill "$p" 2>/dev/null || true; done
    wait
    rm -rf "$work"
}
trap cleanup EXIT
# Past the start-up and the first readings, which are not what a long session costs.
settle=30
seconds=$((minutes * 60))

# Starts one application on a fresh demo with the given interval; prints its pid.
start() {
    local interval=$1 dir=$work/run-$1
    mkdir -p "$dir"
    (
        while IFS= read -r setting; do export "${setting?}"; done < <("$here/scripts/demo/make_demo.py" "$dir" "$(dirname "$exe")/lightwren-emulated-i2c.so")
        unset LIGHTWREN_BRIGHTNESS_TOOL
        mkdir -p "$XDG_CONFIG_HOME/lightwren"
        printf '[General]\ninterval=%s\nsessionMinutes=0\n' "$interval" >"$XDG_CONFIG_HOME/lightwren/lightwren.ini"
        # The room changes, so the monitors are really set at the readings.
        "$here/scripts/demo/demo_scene.py" "$dir/scene.txt" >/dev/null 2>&1 &
        echo $! >"$dir/scene.pid"
        LIGHTWREN_START_SESSION=1 DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/no-bus \
            exec "$exe" 2>"$dir/stderr"
    ) </dev/null >/dev/null 2>&1 &
    echo $!
}

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Readings are the worker children the application started: one per reading.
readings() { wc -l <"$work/run-$1/workers"; }

slow=$(start 60)
fast=$(start 5)
pids+=("$slow" "$fast")
sleep "$settle"
for p in "$slow" "$fast"; do
    kill -0 "$p" 2>/dev/null || { cat "$work"/run-*/stderr >&2; echo "lightwren ended early" >&2; exit 1; }
done

# Counts worker launches by watching the application's children once a second.
watch_workers() {
    local pid=$1 out=$2 seen=''
    : >"$out"
    while kill -0 "$pid" 2>/dev/null; do
        for child in $(cat "/proc/$pid/task/"*/children 2>/dev/null); do
            if [[ " $seen " != *" $child "* ]] && grep -q worker "/proc/$child/cmdline" 2>/dev/null; then
                seen="$seen $child"
                echo "$child" >>"$out"
            fi
        done
        sleep 0.2
    done
}
watch_workers "$slow" "$work/run-60/workers" &
pids+=($!)
watch_workers "$fast" "$work/run-5/workers" &
pids+=($!)

cpu_slow0=$(cpu_ticks "$slow") rss_slow0=$(rss_kib "$slow")
cpu_fast0=$(cpu_ticks "$fast") rss_fast0=$(rss_kib "$fast")
sleep "$seconds"
cpu_slow1=$(cpu_ticks "$slow") rss_slow1=$(rss_kib "$slow")
cpu_fast1=$(cpu_ticks "$fast") rss_fast1=$(rss_kib "$fast")
n_slow=$(readings 60) n_fast=$(readings 5)

awk -v t="$ticks" -v s="$seconds" -v m="$minutes" \
    -v cs=$((cpu_slow1 - cpu_slow0)) -v cf=$((cpu_fast1 - cpu_fast0)) -v ns="$n_slow" -v nf="$n_fast" \
    -v rs0="$rss_slow0" -v rs1="$rss_slow1" -v rf0="$rss_fast0" -v rf1="$rss_fast1" 'BEGIN {
    cs /= t; cf /= t; scale = 3600 / s
    per = (nf > ns) ? (cf - cs) / (nf - ns) : 0
    rest = (cs - ns * per) / s
    printf "measured over %d minutes, scaled to an hour\n", m
    printf "%-44s %12s %12s\n", "figure", "60 s", "5 s"
    printf "%-44s %12d %12d\n", "readings in the window", ns, nf
    printf "%-44s %12.2f %12.2f\n", "application CPU seconds per hour", cs * scale, cf * scale
    printf "%-44s %12.1f %12s\n", "  of which resting between readings (ms/h)", rest * 3600 * 1000, "same"
    printf "%-44s %12.1f %12s\n", "  per reading (ms)", per * 1000, "same"
    printf "%-44s %12.1f %12.1f\n", "RSS at start of window (MiB)", rs0 / 1024, rf0 / 1024
    printf "%-44s %12.2f %12.2f\n", "RSS growth per hour (MiB)", (rs1 - rs0) / 1024 * scale, (rf1 - rf0) / 1024 * scale
}'

#!/usr/bin/env bash
# The application at rest (window open, no session): CPU seconds and wake-ups over an idle minute,
# and its peak resident memory. Prints a table. Runs under Xvfb when there is no display.
# Usage: bench/desktop_idle.sh [path/to/lightwren] [idle seconds]
set -euo pipefail
exe=$(realpath "${1:-build/src/lightwren}")
idle=${2:-60}
settle=5

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && ${QT_QPA_PLATFORM:-} != offscreen ]]; then
    exec xvfb-run -a -s '-screen 0 1400x1000x24' "$0" "$exe" "$idle"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
# Its own settings and no session bus, so a running Lightwren is not asked to come forward instead.
XDG_CONFIG_HOME=$home DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus "$exe" 2>"$home/stderr" &
pid=$!
sleep "$settle"
kill -0 "$pid" 2>/dev/null || { cat "$home/stderr" >&2; echo "lightwren ended early" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' "/proc/$pid/task/"*/status; }
cpu0=$(cpu_ticks) wake0=$(switches)
sleep "$idle"
cpu1=$(cpu_ticks) wake1=$(switches)
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")

printf '%-34s %12s\n' figure value
printf '%-34s %12.2f\n' "CPU seconds over ${idle} s idle" "$(awk -v d=$((cpu1 - cpu0)) -v t="$ticks" 'BEGIN {print d / t}')"
printf '%-34s %12d\n' "context switches over ${idle} s" "$((wake1 - wake0))"
printf '%-34s %12.1f\n' "peak RSS (MiB)" "$(awk -v k="$peak" 'BEGIN {print k / 1024}')"
echo "budget: no timers firing while idle, ~0 % CPU"

#!/usr/bin/env bash
# The restore guard (`lightwren-ddc serve`, which also drives the monitors) while it watches:
# resident memory, CPU and wake-ups over an idle stretch, then how long it takes to notice its
# application's death and leave (nothing in the journal to put back).
# Prints a table.
# Usage: bench/guard_idle.sh [path/to/lightwren-ddc] [idle seconds]
set -euo pipefail
exe=$(realpath "${1:-build/src/lightwren-ddc}")
idle=${2:-30}

home=$(mktemp -d)
sleep 100000 &
application=$!
trap 'kill "$application" "${guard:-}" 2>/dev/null || true; exec 3>&-; rm -rf "$home"' EXIT
mkfifo "$home/pipe"
"$exe" serve --pid "$application" --journal "$home/restore-journal.json" <"$home/pipe" >/dev/null 2>"$home/serve.err" &
guard=$!
# The application's end of the request pipe: the guard reads end-of-file only once it is closed.
exec 3>"$home/pipe"
sleep 1
kill -0 "$guard" || { cat "$home/serve.err" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$guard/stat"; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' "/proc/$guard/status"; }
cpu0=$(cpu_ticks) wake0=$(switches)
sleep "$idle"
cpu1=$(cpu_ticks) wake1=$(switches)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$guard/status")
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$guard/status")
pss=$(awk '/^Pss:/ {print $2}' "/proc/$guard/smaps_rollup")
private=$(awk '/^Private_(Clean|Dirty):/ {n += $2} END {print n}' "/proc/$guard/smaps_rollup")

start=$(date +%s%N)
kill -9 "$application"
exec 3>&-
while kill -0 "$guard" 2>/dev/null; do sleep 0.005; done
gone=$(( ($(date +%s%N) - start) / 1000000 ))

printf '%-40s %12s\n' figure value
printf '%-40s %12.2f\n' "CPU seconds over ${idle} s idle" "$(awk -v d=$((cpu1 - cpu0)) -v t="$ticks" 'BEGIN {print d / t}')"
printf '%-40s %12d\n' "wake-ups (context switches) over ${idle} s" "$((wake1 - wake0))"
printf '%-40s %12.2f\n' "RSS (MiB)" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')"
printf '%-40s %12.2f\n' "peak RSS (MiB)" "$(awk -v k="$peak" 'BEGIN {print k / 1024}')"
printf '%-40s %12.2f\n' "PSS (MiB, shared pages split)" "$(awk -v k="$pss" 'BEGIN {print k / 1024}')"
printf '%-40s %12.2f\n' "private (MiB, its own alone)" "$(awk -v k="$private" 'BEGIN {print k / 1024}')"
printf '%-40s %12d\n' "death noticed and guard gone (ms)" "$gone"
echo "budget: no wake-ups while idle; death noticed and monitors restored within 3 s"

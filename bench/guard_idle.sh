#!/usr/bin/env bash
# The brightness helper (`lightwren-ddc serve`, also the restore guard) as a session leaves it, on
# emulated buses: its memory right after a change of every monitor, how long it waits before it
# hands back what only work needs, then resident memory, CPU and wake-ups over an idle stretch, what
# the first change after that costs beside one made while it works, and how long it takes to notice
# its application's death and leave (nothing in the journal to put back).
# Prints tables; the memory by mapping shows where the megabytes go.
# Usage: bench/guard_idle.sh [path/to/lightwren-ddc] [idle seconds] [monitors]
set -euo pipefail
exe=$(realpath "${1:-build/src/lightwren-ddc}")
idle=${2:-30}
count=${3:-2}
here=$(dirname "$(realpath "$0")")
preload=$(dirname "$exe")/lightwren-emulated-i2c.so
[[ -f $preload ]] || { echo "no $preload: build the lightwren-emulated-i2c target" >&2; exit 1; }

home=$(mktemp -d)
sleep 100000 &
application=$!
disown "$application"
trap 'kill "$application" "${guard:-}" 2>/dev/null || true; exec 3>&- 4<&-; rm -rf "$home"' EXIT
python3 -c "import sys, pathlib; sys.path.insert(0, sys.argv[1]); import ddc_transport as t; t.describe(pathlib.Path(sys.argv[2]), int(sys.argv[3]))" \
    "$here" "$home" "$count"
export LD_PRELOAD=$preload LIGHTWREN_EMULATED_I2C=$home/buses.json LIGHTWREN_DRM_ROOT=$home/root/sys/class/drm
mapfile -t displays < <("$exe" detect 2>/dev/null | cut -f1)
mkfifo "$home/requests" "$home/answers"
"$exe" serve --pid "$application" --journal "$home/restore-journal.json" <"$home/requests" >"$home/answers" \
    2>"$home/serve.err" &
guard=$!
unset LD_PRELOAD
# The application's ends of the pipes: the guard reads end-of-file only once its input is closed.
exec 3>"$home/requests" 4<"$home/answers"
next=1
# One request to every monitor at once, back when all are answered; `took` holds the microseconds.
change_all() { # op [value]
    local began display line
    began=$(date +%s%N)
    for display in "${displays[@]}"; do
        if [[ $1 == set ]]; then
            printf '{"id":%d,"op":"set","display":"%s","value":%s}\n' "$next" "$display" "$2" >&3
        else
            printf '{"id":%d,"op":"get","display":"%s"}\n' "$next" "$display" >&3
        fi
        next=$((next + 1))
    done
    for display in "${displays[@]}"; do
        read -r -t 30 line <&4 || { cat "$home/serve.err" >&2; exit 1; }
        [[ $line == *'"brightness"'* ]] || { echo "the helper answered: $line" >&2; exit 1; }
    done
    took=$((($(date +%s%N) - began) / 1000))
}
# Resident and proportional KiB by mapping, "name rss pss" a line.
by_mapping() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anonymous]"; sub(/.*\//, "", name); next }
         /^Rss:/ { rss[name] += $2 } /^Pss:/ { pss[name] += $2 }
         END { for (n in rss) print n, rss[n], pss[n] }' "/proc/$guard/smaps"
}
kib() { awk -v k="$1" 'BEGIN {printf "%.2f", k / 1024}'; }
status_kib() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$guard/status"; }
rollup_kib() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$guard/smaps_rollup"; }

change_all get
change_all set 0.4
for value in 0.3 0.5 0.3; do change_all set "$value"; done
warm=$took
by_mapping >"$home/working"
working_rss=$(status_kib VmRSS) working_pss=$(rollup_kib Pss) working_files=$(status_kib RssFile)

# Its quiet spell, seen from outside: the files it maps leave memory.
quiet_start=$(date +%s%N)
while (($(status_kib RssFile) * 2 > working_files)); do
    if (($(date +%s%N) - quiet_start > 120000000000)); then
        echo "the helper kept its memory for 120 s after its last request" >&2
        break
    fi
    sleep 0.2
done
quiet_ms=$((($(date +%s%N) - quiet_start) / 1000000))
sleep 0.5

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$guard/stat"; }
switches() {
    cat /proc/"$guard"/task/*/status | awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}'
}
cpu0=$(cpu_ticks) wake0=$(switches)
sleep "$idle"
cpu1=$(cpu_ticks) wake1=$(switches)
by_mapping >"$home/idle"
rss=$(status_kib VmRSS) pss=$(rollup_kib Pss)
private=$(awk '/^Private_(Clean|Dirty):/ {n += $2} END {print n}' "/proc/$guard/smaps_rollup")
threads=$(status_kib Threads)
change_all set 0.6
first=$took

start=$(date +%s%N)
kill -9 "$application"
exec 3>&-
while kill -0 "$guard" 2>/dev/null; do sleep 0.005; done
gone=$((($(date +%s%N) - start) / 1000000))

printf '%-48s %12s\n' "figure ($count monitors)" value
printf '%-48s %12s\n' "RSS while it works (MiB)" "$(kib "$working_rss")"
printf '%-48s %12s\n' "PSS while it works (MiB)" "$(kib "$working_pss")"
printf '%-48s %12.1f\n' "quiet spell before it hands memory back (s)" "$(awk -v m="$quiet_ms" 'BEGIN {print m / 1000}')"
printf '%-48s %12.2f\n' "CPU seconds over ${idle} s idle" "$(awk -v d=$((cpu1 - cpu0)) -v t="$ticks" 'BEGIN {print d / t}')"
printf '%-48s %12d\n' "wake-ups (context switches) over ${idle} s" "$((wake1 - wake0))"
printf '%-48s %12s\n' "RSS idle (MiB)" "$(kib "$rss")"
printf '%-48s %12s\n' "PSS idle (MiB, shared pages split)" "$(kib "$pss")"
printf '%-48s %12s\n' "private idle (MiB, its own alone)" "$(kib "$private")"
printf '%-48s %12d\n' "threads (main, one a bus, the library's)" "$threads"
printf '%-48s %12.1f\n' "a change of every monitor while it works (ms)" "$(awk -v u="$warm" 'BEGIN {print u / 1000}')"
printf '%-48s %12.1f\n' "the first change after the idle stretch (ms)" "$(awk -v u="$first" 'BEGIN {print u / 1000}')"
printf '%-48s %12d\n' "death noticed and guard gone (ms)" "$gone"
echo
printf '%-32s %10s %10s %10s %10s\n' "KiB by mapping" "RSS work" "PSS work" "RSS idle" "PSS idle"
join -a 1 -e 0 -o 0,1.2,1.3,2.2,2.3 <(sort "$home/working") <(sort "$home/idle") | sort -k2,2nr |
    awk '$2 + $4 > 0 {printf "%-32s %10d %10d %10d %10d\n", $1, $2, $3, $4, $5}'
echo "(lightwren-emulated-i2c.so, and libstdc++ beside it, are the emulated buses' preload: not there on a desk)"
echo "budget: no wake-ups while idle; death noticed and monitors restored within 3 s"

#!/usr/bin/env bash
# A worker's cost per reading on a synthetic camera, as the application sees it: prints a table of
# each worker's peak RSS and lifetime CPU from its own report, then the worst of each against budget.
# Usage: bench/worker_cost.sh [path/to/lightwren] [runs]
set -euo pipefail
exe=${1:-build/src/lightwren}
runs=${2:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/cameras.json" <<'JSON'
{"cameras": [{"id": "desk-0001", "name": "Desk Camera",
  "formats": [{"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
              {"width": 640, "height": 480, "minFps": 1, "maxFps": 30}],
  "scene": 0.42}]}
JSON

field() { printf '%s' "$1" | sed -n "s/.*\"$2\": \([0-9.e+-]*\).*/\1/p"; }

printf '%4s %18s %20s %10s %8s\n' run processPeakRSSMiB lifetimeCPUSeconds lumaMean wall_s
worst_rss=0
worst_cpu=0
for ((i = 1; i <= runs; i++)); do
    start=$(date +%s.%N)
    report=$(LIGHTWREN_CAMERAS="$dir/cameras.json" "$exe" worker --camera-id desk-0001)
    end=$(date +%s.%N)
    rss=$(field "$report" processPeakRSSMiB)
    cpu=$(field "$report" lifetimeCPUSeconds)
    luma=$(field "$report" lumaMean)
    printf '%4d %18.3f %20.6f %10.4f %8.2f\n' "$i" "$rss" "$cpu" "$luma" "$(awk "BEGIN {print $end - $start}")"
    worst_rss=$(awk "BEGIN {print ($rss > $worst_rss) ? $rss : $worst_rss}")
    worst_cpu=$(awk "BEGIN {print ($cpu > $worst_cpu) ? $cpu : $worst_cpu}")
done
printf '\n%-28s %10s %10s\n' figure worst budget
printf '%-28s %10.3f %10s\n' "peak RSS (MiB)" "$worst_rss" "4"
printf '%-28s %10.3f %10s\n' "lifetime CPU (ms)" "$(awk "BEGIN {print $worst_cpu * 1000}")" "20"

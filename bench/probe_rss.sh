#!/usr/bin/env bash
# Peak resident memory and CPU of the probe path, which must map no Qt: prints a table.
# Usage: bench/probe_rss.sh [path/to/lightwren] [runs]
set -euo pipefail
exe=${1:-build/src/lightwren}
runs=${2:-3}
printf '%-28s %8s %18s %18s\n' command run processPeakRSSMiB lifetimeCPUSeconds
for ((i = 1; i <= runs; i++)); do
    report=$("$exe" baseline --seconds 5)
    rss=$(printf '%s' "$report" | sed -n 's/.*"processPeakRSSMiB": \([0-9.e+-]*\).*/\1/p')
    cpu=$(printf '%s' "$report" | sed -n 's/.*"lifetimeCPUSeconds": \([0-9.e+-]*\).*/\1/p')
    printf '%-28s %8d %18.3f %18.6f\n' "baseline --seconds 5" "$i" "$rss" "$cpu"
done
echo "budget: processPeakRSSMiB <= 4 MiB"

#!/usr/bin/env bash
# A worker's peak RSS and CPU on emulated V4L2 webcams: the project's default webcam and one that
# offers only 3840x2160 MJPG. Each row is a fresh process (build/bench/v4l2_worker_cost) running the
# worker's own path against the tests' emulated UVC device; "luma" rows run a 5-second luma window,
# whose CPU share is the issue on big webcams. Budget: worker peak RSS <= 8 MiB on the 4K camera.
# Usage: bench/v4l2_worker_cost.sh [path/to/v4l2_worker_cost] [runs]
set -euo pipefail
exe=${1:-build/bench/v4l2_worker_cost}
runs=${2:-3}
printf '%-8s %-7s %12s %12s %14s %8s %8s %8s\n' camera mode peakRSS_MiB cpu_seconds windowCPU_pct \
    luma outW outH
for camera in default 4k-mjpg; do
    for mode in worker luma; do
        for ((i = 1; i <= runs; i++)); do
            "$exe" "$camera" "$mode"
        done
    done
done
echo "budget: 4k-mjpg worker peak RSS <= 8 MiB"

#!/usr/bin/env bash
# A worker's peak RSS and CPU on emulated V4L2 webcams: the project's default webcam and one that
# offers only 3840x2160 MJPG. Each row is a fresh process (build/bench/v4l2_worker_cost) running the
# worker's own path against the tests' emulated UVC device; "luma" rows run a 5-second luma window,
# whose CPU share is the issue on big webcams; "sensor" rows compare a reading at the webcam's own
# exposure with one at an exposure the worker chooses. Budgets: worker peak RSS <= 8 MiB on the 4K
# camera; choosing the exposure adds at most 0.5 s and 0.5 MiB to a reading.
# Usage: bench/v4l2_worker_cost.sh [path/to/v4l2_worker_cost] [runs]
set -euo pipefail
exe=${1:-build/bench/v4l2_worker_cost}
runs=${2:-3}
printf '%-8s %-7s %12s %12s %14s %8s %8s %8s %7s\n' camera mode peakRSS_MiB cpu_seconds windowCPU_pct \
    luma outW outH wall_s
run() { for ((i = 1; i <= runs; i++)); do "$exe" "$1" "$2"; done; }
for camera in default 4k-mjpg; do
    for mode in worker luma; do
        run "$camera" "$mode"
    done
done
for mode in worker ranged hinted; do
    run sensor "$mode"
done
echo "budgets: 4k-mjpg worker peak RSS <= 8 MiB; sensor ranged/hinted within +0.5 s and +0.5 MiB of worker"

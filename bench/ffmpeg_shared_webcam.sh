#!/usr/bin/env bash
# The real ffmpeg and real workers on one emulated webcam through its preload (docs/emulated-v4l2.md).
# Prints two tables:
#   1. call starts (ffmpeg, which sets the camera up microseconds after opening it) that fail: started
#      while a worker's reading streams, and at a random time in a cycle of a reading every 5 s (the
#      application's default interval); with whether the reading let go and whether the call's second
#      try, 0.1 s later, got the camera;
#   2. what the preload costs: a process start with and without it (median of 20), and a worker's
#      reading through it (its own report: CPU, peak RSS, set-up and whole seconds).
# Readings are started as the application starts them: each with the last reading's exposure as its
# hint (--exposure-hint), which makes it quick. --unhinted starts every one without, reading the whole
# window, as the application's first reading of a camera it never read does.
# Usage: bench/ffmpeg_shared_webcam.sh [--unhinted] [build dir, default build] [calls per row, default 12]
set -euo pipefail
hinted=1
positional=()
for argument in "$@"; do
    case $argument in
    --unhinted) hinted=0 ;;
    *) positional+=("$argument") ;;
    esac
done
build=${positional[0]:-build}
calls=${positional[1]:-12}
exe=$build/src/lightwren
library=$(realpath "$build/src/lightwren-emulated-v4l2.so")
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$dir"' EXIT
id=usb-Emulated_Room_Webcam-video-index0
cat >"$dir/cameras.json" <<JSON
{"cameras": [{"node": 0, "kind": "sensor", "card": "Room Webcam", "byId": "$id", "lux": 300}]}
JSON
export LIGHTWREN_EMULATED_V4L2=$dir/cameras.json
preloaded() { LD_PRELOAD=$library "$@"; }
preloaded /bin/true

# Whether a program holds the webcam's buffers: its flock on the node's file, seen without opening it.
held() { grep -q ":$(stat -c %i "$dir/root/dev/video0") " /proc/locks; }
call() { preloaded ffmpeg -hide_banner -nostdin -f v4l2 -input_format yuyv422 -video_size 640x480 \
    -i /dev/video0 -frames:v 1 -f null - >/dev/null 2>&1; }
now() { date +%s.%N; }
field() { sed -n "s/.*\"$2\": \([0-9.e+-]*\).*/\1/p" "$1" | head -1; }

# One reading as the application starts it, its report into $1; its exposure is the next one's hint.
# The hint lives in a file: the rows run in subshells.
reading() {
    local hint=()
    if ((hinted)) && [[ -s $dir/hint ]]; then
        hint=(--exposure-hint "$(cat "$dir/hint")")
    fi
    preloaded "$exe" worker --camera-id "$id" "${hint[@]}" >"$1" 2>/dev/null || true
    local exposure
    exposure=$(field "$1" exposureTime)
    if [[ -n $exposure ]]; then
        awk -v t="$exposure" 'BEGIN {printf "%d\n", t + 0.5}' >"$dir/hint"
    fi
}

# One call started while a reading streams: prints "failed let-go retried" as 0/1 each.
while_streaming() {
    local worker failed=0 retried=1 let_go=0
    # A hinted reading can end before it is seen streaming: then another.
    for ((attempt = 0; ; attempt++)); do
        reading "$dir/report.json" &
        worker=$!
        until held || ! kill -0 "$worker" 2>/dev/null; do sleep 0.002; done
        held && break
        wait "$worker" || true
        ((attempt < 20)) || { echo "no reading was seen streaming in 20 tries" >&2; exit 1; }
    done
    call || failed=1
    if ((failed)); then
        sleep 0.1
        call || retried=0
    fi
    wait "$worker" || true
    grep -q 'dilepas untuk aplikasi lain' "$dir/report.json" && let_go=1
    echo "$failed $let_go $retried"
}

# One call started at a random moment of a 5 s cycle that begins with a reading.
at_random() {
    local start delay failed=0 retried=1
    start=$(now)
    reading "$dir/cycle.json" &
    local worker=$!
    delay=$(awk -v seed="$RANDOM" 'BEGIN {srand(seed); printf "%.3f", rand() * 5}')
    sleep "$delay"
    call || failed=1
    if ((failed)); then
        sleep 0.1
        call || retried=0
    fi
    wait "$worker" || true
    local rest
    rest=$(awk -v s="$start" -v n="$(now)" 'BEGIN {r = 5 - (n - s); print (r > 0) ? r : 0}')
    sleep "$rest"
    echo "$failed 0 $retried"
}

if ((hinted)); then
    reading "$dir/first.json" # the camera's first reading has no hint yet
    echo "readings: hinted (--exposure-hint $(cat "$dir/hint" 2>/dev/null || echo none)), as the application starts them"
else
    echo "readings: unhinted, the whole window (--unhinted)"
fi
printf '%-32s %10s %14s %16s\n' "call started" "failed" "reading let go" "second try works"
for row in while_streaming at_random; do
    failed=0 let_go=0 retried=0
    for ((i = 0; i < calls; i++)); do
        read -r f l r < <($row)
        failed=$((failed + f)) let_go=$((let_go + l)) retried=$((retried + f * r))
    done
    label=$([[ $row == while_streaming ]] && echo "while a reading streams" || echo "at a random time (5 s cycle)")
    printf '%-32s %7d/%-2d %11s %13d/%-2d\n' "$label" "$failed" "$calls" \
        "$([[ $row == while_streaming ]] && echo "$let_go/$calls" || echo "-")" "$retried" "$failed"
done

median_ms() { # command...
    local times=()
    for ((i = 0; i < 20; i++)); do
        local s e
        s=$(now)
        "$@" >/dev/null 2>&1
        e=$(now)
        times+=("$(awk -v s="$s" -v e="$e" 'BEGIN {printf "%.3f", (e - s) * 1000}')")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 10p
}

echo
printf '%-40s %12s\n' "preload cost" "value"
printf '%-40s %9s ms\n' "process start, without" "$(median_ms /bin/true)"
printf '%-40s %9s ms\n' "process start, with the preload" "$(median_ms preloaded /bin/true)"
printf '%-40s %9s ms\n' "lightwren inspect, without (no camera)" "$(median_ms "$exe" inspect)"
printf '%-40s %9s ms\n' "lightwren inspect, with the preload" "$(median_ms preloaded "$exe" inspect)"
reading "$dir/report.json"
printf '%-40s %9.3f s\n' "worker CPU (lifetimeCPUSeconds)" "$(field "$dir/report.json" lifetimeCPUSeconds)"
printf '%-40s %9.2f MiB\n' "worker peak RSS" "$(field "$dir/report.json" processPeakRSSMiB)"
printf '%-40s %9.2f s\n' "worker set-up" "$(field "$dir/report.json" setupSeconds)"
printf '%-40s %9.2f s\n' "worker window" "$(field "$dir/report.json" elapsedSeconds)"

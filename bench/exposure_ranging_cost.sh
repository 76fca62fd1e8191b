#!/usr/bin/env bash
# What choosing the exposure costs a reading: runs workers of a build without it (BEFORE, on a camera
# that only shows a luma) and of this build (AFTER, on a webcam-like sensor whose room goes
# 200 -> 20 -> 500 -> 5 -> 1000 lux, each worker given the previous one's exposure as the application
# does), and prints each worker's wall time, lifetime CPU and peak RSS, then the means and the worst.
# LUX (a list in the environment) replaces that walk, e.g. LUX="180 200 230 260 300" for an evening
# that darkens slowly.
# Usage: bench/exposure_ranging_cost.sh BEFORE_LIGHTWREN [AFTER_LIGHTWREN] [rounds]
set -euo pipefail
before=${1:?usage: $0 BEFORE_LIGHTWREN [AFTER_LIGHTWREN] [rounds]}
after=${2:-build/src/lightwren}
rounds=${3:-2}
read -r -a walk <<<"${LUX:-200 20 500 5 1000}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
formats='"formats": [{"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
                     {"width": 640, "height": 480, "minFps": 5, "maxFps": 30}]'
printf '{"cameras": [{"id": "desk-0001", "name": "Desk Camera", %s, "scene": 0.42}]}\n' "$formats" \
    >"$dir/plain.json"
printf '{"cameras": [{"id": "desk-0001", "name": "Desk Camera", %s, "scene": "lux.txt", "sensor": {}}]}\n' \
    "$formats" >"$dir/sensor.json"

field() { printf '%s' "$1" | sed -n "s/.*\"$2\": \"\{0,1\}\([0-9a-z.e+-]*\).*/\1/p" | head -1; }
now() { date +%s.%N; }

printf '%-7s %6s %6s %8s %9s %8s %6s %9s %s\n' build lux wall_s cpu_ms rss_MiB lumaMean T sceneLuma rangeLimit
sum() { awk -v a="$1" -v b="$2" 'BEGIN {print a + b}'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN {print (a > b) ? a : b}'; }
declare -A wall=([before]=0 [after]=0) cpu=([before]=0 [after]=0) rss=([before]=0 [after]=0) count=([before]=0 [after]=0)
record() { # build wall cpu rss
    wall[$1]=$(sum "${wall[$1]}" "$2")
    cpu[$1]=$(sum "${cpu[$1]}" "$3")
    rss[$1]=$(max "${rss[$1]}" "$4")
    count[$1]=$((count[$1] + 1))
}
hint=()
for ((round = 1; round <= rounds; round++)); do
    for lux in "${walk[@]}"; do
        start=$(now)
        report=$(LIGHTWREN_CAMERAS="$dir/plain.json" "$before" worker --camera-id desk-0001)
        end=$(now)
        w=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')
        c=$(field "$report" lifetimeCPUSeconds)
        r=$(field "$report" processPeakRSSMiB)
        printf '%-7s %6s %6.2f %8.1f %9.3f %8.4f %6s %9s %s\n' before - "$w" "$(awk -v c="$c" 'BEGIN {print c * 1000}')" \
            "$r" "$(field "$report" lumaMean)" - - -
        record before "$w" "$c" "$r"

        echo "$lux" >"$dir/lux.txt"
        start=$(now)
        report=$(LIGHTWREN_CAMERAS="$dir/sensor.json" "$after" worker --camera-id desk-0001 "${hint[@]}")
        end=$(now)
        w=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')
        c=$(field "$report" lifetimeCPUSeconds)
        r=$(field "$report" processPeakRSSMiB)
        t=$(field "$report" exposureTime)
        printf '%-7s %6s %6.2f %8.1f %9.3f %8.4f %6s %9.4f %s\n' after "$lux" "$w" "$(awk -v c="$c" 'BEGIN {print c * 1000}')" \
            "$r" "$(field "$report" lumaMean)" "$t" "$(field "$report" sceneLuma)" "$(field "$report" rangeLimit)"
        record after "$w" "$c" "$r"
        hint=(--exposure-hint "$t")
    done
done
printf '\n%-24s %10s %10s %10s %s\n' figure before after change budget
mean() { awk -v s="$1" -v n="$2" 'BEGIN {print s / n}'; }
bw=$(mean "${wall[before]}" "${count[before]}"); aw=$(mean "${wall[after]}" "${count[after]}")
bc=$(mean "${cpu[before]}" "${count[before]}"); ac=$(mean "${cpu[after]}" "${count[after]}")
printf '%-24s %10.2f %10.2f %+10.2f %s\n' "mean wall per reading (s)" "$bw" "$aw" "$(awk -v a="$aw" -v b="$bw" 'BEGIN {print a - b}')" "+0.5"
printf '%-24s %10.1f %10.1f %+10.1f %s\n' "mean worker CPU (ms)" "$(awk -v c="$bc" 'BEGIN {print c * 1000}')" \
    "$(awk -v c="$ac" 'BEGIN {print c * 1000}')" "$(awk -v a="$ac" -v b="$bc" 'BEGIN {print (a - b) * 1000}')" "-"
printf '%-24s %10.3f %10.3f %+10.3f %s\n' "worst peak RSS (MiB)" "${rss[before]}" "${rss[after]}" \
    "$(awk -v a="${rss[after]}" -v b="${rss[before]}" 'BEGIN {print a - b}')" "±0.5"

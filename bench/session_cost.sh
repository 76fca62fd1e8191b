#!/usr/bin/env bash
# What a session costs the application itself: a session at the default 5 s interval on the demo's
# synthetic camera and simulated monitors, with the window open and with it hidden to the tray, under
# Qt Quick's OpenGL renderer (llvmpipe under Xvfb) and its software renderer. For each build given:
# the application's own CPU per reading (its children excluded), frames drawn per reading (Qt's
# render-loop timing log), wake-ups (context switches) per reading, and RSS at the start and end of
# the measured span. Prints one table, builds side by side.
#
# Usage: bench/session_cost.sh [-m MINUTES] [-c CASES] [-q] LIGHTWREN [OTHER_LIGHTWREN...]
#   -m  measured minutes per case (default 5)
#   -q  another Qt Quick program open beside (a second lightwren, window shown), as on a Qt desktop:
#       the libraries' pages it maps too are shared
#   -c  comma-separated cases among gl-open, software-open, auto-open, gl-hidden, software-hidden,
#       auto-hidden (default gl-open,software-open,auto-open,auto-hidden); "auto" sets no renderer
# Each LIGHTWREN is a built executable (SOURCE/build/src/lightwren), named in the table by SOURCE.
# Needs xvfb-run, xdotool and a C compiler with xcb (the stand-in tray host).
set -euo pipefail
source "$(dirname "$0")/desktop_demo.sh"
minutes=5
cases=gl-open,software-open,auto-open,auto-hidden
neighbour=0
while getopts m:c:q option; do
    case $option in
    m) minutes=$OPTARG ;;
    c) cases=$OPTARG ;;
    q) neighbour=1 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
(($# >= 1)) || { sed -n '2,17p' "$0" >&2; exit 2; }

if [[ ${SESSION_COST_INNER:-} != 1 ]]; then
    executables=()
    for exe in "$@"; do executables+=("$(realpath "$exe")"); done
    flags=(-m "$minutes" -c "$cases")
    ((neighbour)) && flags+=(-q)
    SESSION_COST_INNER=1 exec xvfb-run -a -s '-screen 0 1400x1000x24' "$0" "${flags[@]}" "${executables[@]}"
fi

work=$(mktemp -d)
tray=''
cleanup() {
    [[ -n $tray ]] && kill "$tray" 2>/dev/null
    # The last case may still be putting its demo away.
    wait
    rm -rf "$work"
}
trap cleanup EXIT
start_tray_host "$work"

interval=5
settle=8 # after the window appears: the first reading, and the release of a hidden window
span=$((minutes * 60))
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
qt_neighbours() { grep -l 'libQt6Gui.so' /proc/[0-9]*/maps 2>/dev/null | grep -vc "^/proc/$1/" || true; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}'; }
# One line a frame from either render loop: "Frame rendered with ..." or "syncAndRender: frame rendered".
frames() { grep -ci 'frame rendered' "$1" || true; }
# Worker children seen so far, one line each: a reading is one worker run.
note_workers() {
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do
        # A child may be gone between the listing and the look.
        if { tr '\0' ' ' <"/proc/$child/cmdline"; } 2>/dev/null | grep -q ' worker '; then
            echo "$child" >>"$2"
        fi
    done
}

# run_case EXE RENDERER WINDOW: prints "cpu_ms_per_reading frames_per_reading wakeups_per_reading
# rss_start rss_end readings"
run_case() {
    local exe=$1 renderer=$2 window=$3 demo pid scene log seen other=""
    demo=$(mktemp -d "$work/demo.XXXXXX")
    (
        enter_demo "$demo" "$exe"
        case $renderer in
        gl) export QSG_RHI_BACKEND=opengl ;;
        software) export QT_QUICK_BACKEND=software ;;
        esac
        ((neighbour)) && start_qt_neighbour "$demo" "$exe"
        log=$demo/stderr seen=$demo/workers
        : >"$seen"
        LIGHTWREN_START_SESSION=1 QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true DBUS_SESSION_BUS_ADDRESS=unix:path=$demo/no-bus \
            "$exe" 2>"$log" &
        pid=$!
        trap 'kill "$pid" "$scene" $other 2>/dev/null; wait 2>/dev/null; await_helpers "$pid"' EXIT
        local id='' started=$SECONDS
        until [[ -n $id ]] || ((SECONDS - started > 60)); do
            sleep 0.5
            id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
        done
        [[ -n $id ]] || { echo "no window appeared" >&2; exit 1; }
        if [[ $window == hidden ]]; then
            sleep 1
            xdotool windowfocus --sync "$id" key --clearmodifiers ctrl+w
        fi
        sleep "$settle"
        kill -0 "$pid" 2>/dev/null || { tail -5 "$log" >&2; echo "lightwren ended early" >&2; exit 1; }
        local cpu0 cpu1 frames0 frames1 wake0 wake1 rss0 rss1 pss1 neighbours t0 readings
        cpu0=$(cpu_ticks "$pid") frames0=$(frames "$log") wake0=$(switches "$pid") rss0=$(rss_mib "$pid")
        note_workers "$pid" "$seen"
        sort -u "$seen" -o "$seen"
        local before
        before=$(wc -l <"$seen")
        t0=$SECONDS
        while ((SECONDS - t0 < span)); do
            sleep 0.1 # a worker that finds its exposure at once lives a few tenths of a second
            note_workers "$pid" "$seen"
        done
        cpu1=$(cpu_ticks "$pid") frames1=$(frames "$log") wake1=$(switches "$pid") rss1=$(rss_mib "$pid")
        pss1=$(pss_mib "$pid") neighbours=$(qt_neighbours "$pid")
        readings=$(($(sort -u "$seen" | wc -l) - before))
        awk -v c=$((cpu1 - cpu0)) -v t="$ticks" -v f=$((frames1 - frames0)) -v w=$((wake1 - wake0)) \
            -v r="$readings" -v s0="$rss0" -v s1="$rss1" -v p1="$pss1" -v q="$neighbours" 'BEGIN {
                # No reading in the span (a hidden window whose closing stopped the session): totals.
                if (r > 0) printf "%.0f %.1f %.0f %s %s %s %s %d\n", c * 1000 / t / r, f / r, w / r, s0, s1, p1, q, r
                else printf "%.0f/span %d/span %d/span %s %s %s %s 0\n", c * 1000 / t, f, w, s0, s1, p1, q }'
    )
    rm -rf "$demo"
}

printf '%-18s %-16s %9s %9s %9s %9s %9s %9s %6s %8s\n' build case "CPU ms/r" frames/r wakes/r "RSS start" "RSS end" \
    "PSS end" "Qt/N" readings
for exe in "$@"; do
    build=$(basename "$(dirname "$(dirname "$(dirname "$exe")")")")
    IFS=, read -ra list <<<"$cases"
    for case in "${list[@]}"; do
        renderer=${case%-*} window=${case#*-}
        if ! read -r cpu frames wakes rss0 rss1 pss1 neighbours readings < <(run_case "$exe" "$renderer" "$window"); then
            printf '%-18s %-16s %s\n' "$build" "$case" "failed"
            continue
        fi
        printf '%-18s %-16s %9s %9s %9s %9s %9s %9s %6s %8s\n' "$build" "$case" "$cpu" "$frames" "$wakes" "$rss0" \
            "$rss1" "$pss1" "$neighbours" "$readings"
    done
done
echo "Qt/N: other processes mapping Qt's libraries at the end, whose shared pages stay in RSS"
echo "per reading (r): the span's totals over the worker runs seen in it; ${minutes} min per case, ${interval} s interval"
echo "budget: CPU ≤ 60 ms/r on llvmpipe, ≤ 25 ms/r software; ≤ 15 frames/r; RSS ≤ 70 MiB open (no GPU), ≤ 45 MiB hidden"

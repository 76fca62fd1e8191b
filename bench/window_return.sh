#!/usr/bin/env bash
# A window closed to the tray and shown again from it: the demo session running, Qt Quick's software
# renderer, a stand-in tray (bench/tray_host.c). Each round opens the window, closes it (Ctrl+W),
# waits for its release, then clicks the tray icon. Prints per round the RSS and PSS open, hidden
# (after the release) and open again, and the time from the click to the window built and drawn
# again (the application's own "lightwren.window" log).
#
# Usage: bench/window_return.sh [-r ROUNDS] [-q] [-s SHOTS] LIGHTWREN [OTHER_LIGHTWREN...]
#   -r  rounds per build (default 3)
#   -q  another Qt Quick program open beside (a second lightwren, window shown), as on a Qt desktop
#   -s  directory for screenshots of the window before it is closed and after it comes back, light
#       and dark (first round only)
# Needs xvfb-run, xdotool, ImageMagick's import and a C compiler with xcb.
set -euo pipefail
source "$(dirname "$0")/desktop_demo.sh"
rounds=3
neighbour=0
shots=''
while getopts r:qs: option; do
    case $option in
    r) rounds=$OPTARG ;;
    q) neighbour=1 ;;
    s) shots=$(realpath -m "$OPTARG") ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
(($# >= 1)) || { sed -n '2,14p' "$0" >&2; exit 2; }

if [[ ${WINDOW_RETURN_INNER:-} != 1 ]]; then
    executables=()
    for exe in "$@"; do executables+=("$(realpath "$exe")"); done
    flags=(-r "$rounds")
    ((neighbour)) && flags+=(-q)
    [[ -n $shots ]] && flags+=(-s "$shots")
    WINDOW_RETURN_INNER=1 exec xvfb-run -a -s '-screen 0 1400x1000x24' "$0" "${flags[@]}" "${executables[@]}"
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
# await_log LOG AFTER PATTERN [SECONDS]: a line matching past the first AFTER lines, within 30 s.
await_log() {
    local log=$1 after=$2 pattern=$3 limit=${4:-30} started=$SECONDS
    until tail -n +"$((after + 1))" "$log" | grep -q "$pattern"; do
        ((SECONDS - started < limit)) || return 1
        sleep 0.1
    done
}
lines() { wc -l <"$1"; }
# shoot WINDOW FILE: the window's area of the screen (no window manager: it sits at the origin).
shoot() {
    [[ -n $2 ]] || return 0
    import -window root -crop "$(xdotool getwindowgeometry --shell "$1" |
        awk -F= '/WIDTH/ {w = $2} /HEIGHT/ {h = $2} END {print w "x" h "+0+0"}')" +repage "$2"
}

# run_round EXE APPEARANCE SHOT_PREFIX: prints "rss_open pss_open rss_hidden pss_hidden built_ms drawn_ms rss_again pss_again"
run_round() {
    local exe=$1 appearance=$2 prefix=$3 demo pid scene log other=''
    demo=$(mktemp -d "$work/demo.XXXXXX")
    (
        enter_demo "$demo" "$exe"
        export QT_QUICK_BACKEND=software LIGHTWREN_APPEARANCE=$appearance
        ((neighbour)) && start_qt_neighbour "$demo" "$exe"
        log=$demo/stderr
        local docked_before
        docked_before=$(lines "$work/docked")
        LIGHTWREN_START_SESSION=1 QT_LOGGING_RULES=lightwren.window.debug=true \
            DBUS_SESSION_BUS_ADDRESS=unix:path=$demo/no-bus "$exe" 2>"$log" &
        pid=$!
        trap 'kill "$pid" "$scene" $other 2>/dev/null; wait 2>/dev/null; await_helpers "$pid"' EXIT
        local id='' icon='' started=$SECONDS
        until [[ -n $id && -n $icon ]] || ((SECONDS - started > 60)); do
            sleep 0.5
            id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
            icon=$(tail -n +"$((docked_before + 1))" "$work/docked" | awk '{print $2}' | tail -n 1)
        done
        [[ -n $id && -n $icon ]] || { echo "no window or no tray icon appeared" >&2; exit 1; }
        sleep 4 # the first reading drawn
        local rss0 pss0 rss1 pss1 rss2 pss2 mark built drawn
        rss0=$(rss_mib "$pid") pss0=$(pss_mib "$pid")
        shoot "$id" "${prefix:+$prefix-before.png}"
        mark=$(lines "$log")
        xdotool windowfocus --sync "$id" key --clearmodifiers ctrl+w
        await_log "$log" "$mark" 'Window released' || { echo "the window was not released" >&2; exit 1; }
        sleep 2 # what a hidden session touches comes back
        rss1=$(rss_mib "$pid") pss1=$(pss_mib "$pid")
        mark=$(lines "$log")
        xdotool click --window "$icon" 1
        await_log "$log" "$mark" 'Window built again' || { echo "the window did not come back" >&2; exit 1; }
        # Builds from before the first frame was logged say only when the window was built.
        await_log "$log" "$mark" 'Window drawn again' 3 || true
        built=$(tail -n +"$((mark + 1))" "$log" | sed -n 's/.*built again in \([0-9]*\) ms.*/\1/p' | head -n 1)
        drawn=$(tail -n +"$((mark + 1))" "$log" | sed -n 's/.*drawn again \([0-9]*\) ms.*/\1/p' | head -n 1)
        drawn=${drawn:--}
        sleep 2
        id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
        shoot "$id" "${prefix:+$prefix-after.png}"
        rss2=$(rss_mib "$pid") pss2=$(pss_mib "$pid")
        echo "$rss0 $pss0 $rss1 $pss1 $built $drawn $rss2 $pss2"
    )
    rm -rf "$demo"
}

printf '%-14s %5s %9s %9s %10s %10s %9s %9s %10s %10s\n' build round "RSS open" "PSS open" "RSS hidden" \
    "PSS hidden" "built ms" "drawn ms" "RSS again" "PSS again"
for exe in "$@"; do
    build=$(basename "$(dirname "$(dirname "$(dirname "$exe")")")")
    [[ -n $shots ]] && mkdir -p "$shots"
    for ((round = 1; round <= rounds; round++)); do
        appearances=(light)
        [[ -n $shots && $round == 1 ]] && appearances=(light dark)
        for appearance in "${appearances[@]}"; do
            prefix=''
            [[ -n $shots && $round == 1 ]] && prefix=$shots/$build-$appearance
            if ! read -r rss0 pss0 rss1 pss1 built drawn rss2 pss2 < <(run_round "$exe" "$appearance" "$prefix"); then
                printf '%-14s %5s %s\n' "$build" "$round" failed
                continue
            fi
            printf '%-14s %5s %9s %9s %10s %10s %9s %9s %10s %10s\n' "$build" "$round" "$rss0" "$pss0" "$rss1" \
                "$pss1" "$built" "$drawn" "$rss2" "$pss2"
        done
    done
done
echo "MiB; built/drawn: from the tray click to the window built, and to its first frame"
echo "budget: RSS ≤ 45 MiB hidden, ≤ 70 MiB open (no GPU)"

# Sourced by the benchmarks that run the application's window on the demo under Xvfb; its functions
# set tray, scene and other for the script that sources it.
# shellcheck shell=bash disable=SC2034
bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)

# start_tray_host WORK: a stand-in tray in the background, its pid in $tray; each icon it docks is a
# line "docked WINDOW" in WORK/docked.
start_tray_host() {
    cc -O1 -o "$1/tray_host" "$bench_dir/tray_host.c" -lxcb
    "$1/tray_host" >"$1/docked" &
    tray=$!
}

# enter_demo DEMO LIGHTWREN: lays out the demo in DEMO (its monitors on the emulated I2C buses built
# beside LIGHTWREN) and exports its environment, no renderer chosen, the tray icon on (closing the
# window hides it instead of quitting); the demo's light runs, its pid in $scene.
enter_demo() {
    local setting
    while IFS= read -r setting; do export "${setting?}"; done < <("$repo_dir/scripts/demo/make_demo.py" "$1" "$(dirname "$2")/lightwren-emulated-i2c.so")
    unset LIGHTWREN_BRIGHTNESS_TOOL QT_QUICK_BACKEND QSG_RHI_BACKEND
    mkdir -p "$XDG_CONFIG_HOME/lightwren"
    printf '[General]\nshowMenuBar=true\n' >"$XDG_CONFIG_HOME/lightwren/lightwren.ini"
    "$repo_dir/scripts/demo/demo_scene.py" "$1/scene.txt" &
    scene=$!
}

# start_qt_neighbour DEMO LIGHTWREN: a second lightwren with its window open, as another Qt Quick
# program on a Qt desktop, its pid in $other. Its own settings and state, so the two do not meet as
# one instance.
start_qt_neighbour() {
    mkdir -p "$1/other"
    XDG_CONFIG_HOME=$1/other XDG_STATE_HOME=$1/other XDG_CACHE_HOME=$1/other XDG_RUNTIME_DIR=$1/other \
        DBUS_SESSION_BUS_ADDRESS=unix:path=$1/other/no-bus "$2" >/dev/null 2>&1 &
    other=$!
    sleep 5
}

rss_mib() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
# Shared library pages count whole in RSS; PSS shares them out among the programs that map them.
pss_mib() { awk '/^Pss:/ {printf "%.1f", $2 / 1024}' "/proc/$1/smaps_rollup"; }

# await_helpers PID: waits (up to 15 s) for the brightness helper of the ended application PID, which
# puts the demo's monitors back and lets go of its state after the application has gone.
await_helpers() {
    local started=$SECONDS
    while pgrep -f -- "serve --pid $1( |$)" >/dev/null && ((SECONDS - started < 15)); do sleep 0.2; done
}

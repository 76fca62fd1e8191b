#!/usr/bin/env bash
# Runs LIGHTWREN [ARGUMENTS...] in the hardware-free demo: a synthetic camera whose scene follows a
# day-and-night curve and two monitors on emulated I2C buses (lightwren-emulated-i2c.so beside
# LIGHTWREN, or LIGHTWREN_EMULATED_I2C_LIBRARY), all in one temporary directory that is removed once
# the application has ended, however it ends. Exits with the application's status.
#
# SIGTERM, SIGINT and SIGHUP are passed to the application, which restores the monitors before it
# quits; the directory goes only after that, since the restore still needs the emulated monitors.
set -uo pipefail
if (($# < 1)); then
    echo "usage: run-demo.sh LIGHTWREN [ARGUMENTS...]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
app=$1
shift

# Each child in its own process group: a Ctrl+C on the terminal reaches only this script, which passes
# it on once, rather than reaching the application twice.
set -m
demo=$(mktemp -d "${TMPDIR:-/tmp}/lightwren-demo.XXXXXX") || exit 1
scene_pid='' app_pid=''
cleanup() {
    if [[ -n $scene_pid ]]; then
        kill -TERM "$scene_pid" 2>/dev/null
        wait "$scene_pid" 2>/dev/null
    fi
    rm -rf -- "$demo"
}
trap cleanup EXIT
pass_on() {
    if [[ -n $app_pid ]]; then
        kill "-$1" "$app_pid" 2>/dev/null
    else
        exit 1
    fi
}
trap 'pass_on TERM' TERM
trap 'pass_on INT' INT
trap 'pass_on HUP' HUP

library=${LIGHTWREN_EMULATED_I2C_LIBRARY:-$(dirname "$app")/lightwren-emulated-i2c.so}
environment=$("$here/make_demo.py" "$demo" "$library") || exit 1
while IFS= read -r setting; do
    export "${setting?}"
done <<<"$environment"
# A brightness tool of the user's own would bypass the emulated monitors.
unset LIGHTWREN_BRIGHTNESS_TOOL

"$here/demo_scene.py" "$demo/scene.txt" &
scene_pid=$!
"$app" "$@" &
app_pid=$!
# The groups stay; without job control bash no longer reports an application ended by a signal twice.
set +m
# A trapped signal ends `wait` early; the application may still be restoring the monitors.
while kill -0 "$app_pid" 2>/dev/null; do
    wait "$app_pid"
done
wait "$app_pid"

#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application on this machine's camera and monitors.
# With --demo, or where the machine has no video capture device, it starts the hardware-free demo
# instead (scripts/demo/). Other arguments go to the application.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=false
if [[ ${1-} == --demo ]]; then
    demo=true
    shift
fi

# Checked first: without a display the window cannot open, and installing could wait on a password.
case ${QT_QPA_PLATFORM-} in
'' | xcb* | wayland*) windowless=false ;;
*) windowless=true ;; # offscreen, vnc, eglfs and the like need no display server
esac
if [[ -z ${DISPLAY-} && -z ${WAYLAND_DISPLAY-} ]] && ! $windowless; then
    echo "No display server (DISPLAY and WAYLAND_DISPLAY are unset): run the demo under Xvfb with" \
        "'xvfb-run -a scripts/run-app.sh --demo', or the self-checks with 'scripts/run-tests.sh'." >&2
    exit 1
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the window needs: the executable, its desktop module and the brightness back end; the
# tests and benchmarks wait for scripts/run-tests.sh.
cmake --build build -j"$(nproc)" --target lightwren lightwren-desktop-module lightwren-ddc

# The probe's own camera list counts only nodes that capture video, not metadata or codec nodes. A
# camera this user may not open, or a probe that fails, is for the application to explain.
has_camera() {
    build/src/lightwren inspect 2>/dev/null | python3 -c '
import json, sys
try:
    report = json.load(sys.stdin)
    none = report["status"] == "ok" and report["cameras"] == [] and report["cameraPermission"] != "denied"
except (ValueError, KeyError, TypeError):
    none = False
sys.exit(1 if none else 0)'
}

if $demo; then
    echo "Starting the hardware-free demo: Demo Camera, Demo Monitor 1 and Demo Monitor 2." >&2
elif ! has_camera; then
    echo "No video capture device found: starting the hardware-free demo (Demo Camera, Demo Monitor 1 and 2)." >&2
    demo=true
fi
if $demo; then
    exec scripts/demo/run-demo.sh build/src/lightwren "$@"
fi
exec build/src/lightwren "$@"

#!/usr/bin/env bash
# cmake --install into a temporary prefix; the installed link starts the desktop application, which
# must find its library beside the real executable, and SIGTERM ends it cleanly.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in libexec/lightwren/lightwren libexec/lightwren/lightwren-ddc libexec/lightwren/liblightwren-desktop.so \
    share/applications/lightwren.desktop share/icons/hicolor/scalable/apps/lightwren.svg; do
    [[ -e $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
[[ -L $prefix/bin/lightwren ]] || { echo "bin/lightwren is not a link" >&2; exit 1; }

QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$prefix/home DBUS_SESSION_BUS_ADDRESS=unix:path=$prefix/no-bus \
    "$prefix/bin/lightwren" 2>"$prefix/stderr" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    cat "$prefix/stderr" >&2
    echo "the installed application ended on its own" >&2
    exit 1
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || { cat "$prefix/stderr" >&2; echo "exit status $status after SIGTERM" >&2; exit 1; }
echo "installed and started from $prefix/bin/lightwren"

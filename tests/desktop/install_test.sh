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
    share/applications/lightwren.desktop share/icons/hicolor/scalable/apps/lightwren.svg \
    share/icons/hicolor/48x48/apps/lightwren.png share/metainfo/local.tamsel.lightwren.metainfo.xml; do
    [[ -e $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
for program in lightwren lightwren-ddc; do
    [[ -L $prefix/bin/$program ]] || { echo "bin/$program is not a link" >&2; exit 1; }
    [[ -s $prefix/share/man/man1/$program.1.gz ]] || { echo "no manual page for $program" >&2; exit 1; }
done
"$prefix/bin/lightwren-ddc" --help | grep -q '^usage: lightwren-ddc' ||
    { echo "lightwren-ddc on PATH does not answer --help" >&2; exit 1; }
# The unit names lightwren-ddc by the prefix given to the install, not the one configured.
grep -qx "ExecStart=$prefix/libexec/lightwren/lightwren-ddc restore" "$prefix/share/systemd/user/lightwren-restore.service" ||
    { echo "the restore unit does not run $prefix/libexec/lightwren/lightwren-ddc" >&2; exit 1; }

# Every per-user folder inside the prefix: the application takes its restore journal's lock at start.
mkdir -p "$prefix/home" -m 700 "$prefix/run"
HOME=$prefix/home XDG_CONFIG_HOME=$prefix/home XDG_STATE_HOME=$prefix/home/state XDG_CACHE_HOME=$prefix/home/cache \
    XDG_DATA_HOME=$prefix/home/data XDG_RUNTIME_DIR=$prefix/run \
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=$prefix/no-bus \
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

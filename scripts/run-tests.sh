#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test.
#
# The tests run with an empty home of their own and no XDG folders, so a test that would write into
# the user's home, settings, state or runtime folders writes there instead and the run fails naming
# it; the same for dbus-* sockets and lightwren-test-* folders left in the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIGHTWREN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

tmp=${TMPDIR:-/tmp}
leftovers() { find "$tmp" -maxdepth 1 \( -name 'dbus-*' -o -name 'lightwren-test-*' \) 2>/dev/null | sort; }
before=$(mktemp)
leftovers >"$before"
home=$(mktemp -d "$tmp/lightwren-home.XXXXXX")
chmod 555 "$home"
trap 'chmod -R u+w "$home"; rm -rf "$home" "$before"' EXIT

status=0
env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR \
    HOME="$home" ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 || status=$?

written=$(find "$home" -mindepth 1 | sed "s|^$home|~|")
if [[ -n "$written" ]]; then
  echo "Tests wrote into the home folder:" >&2
  echo "$written" >&2
  status=1
fi
left=$(comm -13 "$before" <(leftovers))
if [[ -n "$left" ]]; then
  echo "Tests left behind in $tmp:" >&2
  echo "$left" >&2
  status=1
fi
exit "$status"

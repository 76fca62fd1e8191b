#!/usr/bin/env bash
# Builds the Debian package lightwren_<version>_amd64.deb: a Release build of the program alone (no
# tests, no benchmarks, warnings as errors) in a build folder of its own, with Debian's hardening flags,
# packed by CPack.
# Usage: scripts/package.sh [BUILD_DIR]   (default build-package)
# Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The archive's own flags (fortify, stack protector, relro, bindnow, file-prefix-map); -g left out:
# the package carries no debug symbols.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DLIGHTWREN_BENCH=OFF -DLIGHTWREN_WERROR=ON \
  -DLIGHTWREN_PACKAGE=ON "${launcher[@]}" >&2
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/lightwren_*.deb
(cd "$build" && cpack -G DEB >&2)
packages=("$build"/lightwren_*_amd64.deb)
[[ -f ${packages[0]} ]] || { echo "package.sh: cpack made no package" >&2; exit 1; }
realpath "${packages[0]}"

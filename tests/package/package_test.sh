#!/usr/bin/env bash
# Builds the Debian package as scripts/package.sh does and checks it as a user meets it: the control
# data and file list, the metadata a software centre reads, the maintainer scripts, and the programs
# run from the unpacked files (not from the build).
# Usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR VERSION QML_DIR EMULATED_I2C_LIBRARY
set -euo pipefail
source=$1 build=$2 version=$3 qml=$4 emulated=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing of the check reaches the user's own folders or stays in the temporary folder (lintian's
# caches included).
mkdir -p "$work/user" && mkdir -m 700 "$work/user/run"
export HOME=$work/user XDG_CONFIG_HOME=$work/user/config XDG_STATE_HOME=$work/user/state \
    XDG_CACHE_HOME=$work/user/cache XDG_DATA_HOME=$work/user/data XDG_RUNTIME_DIR=$work/user/run TMPDIR=$work
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! deb=$("$source/scripts/package.sh" "$build" 2>"$work/build.log" | tail -n 1); then
    tail -n 40 "$work/build.log" >&2
    echo "FAIL: scripts/package.sh" >&2
    exit 1
fi
[[ $(basename "$deb") == "lightwren_${version}_amd64.deb" ]] || fail "package file is $(basename "$deb")"

# --- control data -------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == lightwren ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), project $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
has_depend() { grep -qx -- "$1" <<<"$depends"; }
has_depend ddcutil || fail "Depends lacks ddcutil"
has_depend libddcutil4 || fail "Depends lacks libddcutil4 (lightwren-ddc serve loads it)"
has_depend qt6-wayland || fail "Depends lacks qt6-wayland (the window under Wayland)"
# What dpkg-shlibdeps adds: the C library and the Qt the desktop library links.
for library in libc6 libqt6core6 libqt6quick6; do
    has_depend "$library" || fail "Depends lacks $library (dpkg-shlibdeps)"
done

# Every QML module the window imports, with what each of those imports in turn, must come from a
# package in Depends. The style the shell picks (Fusion) is imported by name at run time.
declare -A seen=()
queue=(QtQuick.Controls.Fusion)
while read -r module; do queue+=("$module"); done < <(
    grep -rhoE '^import +[A-Za-z][A-Za-z0-9.]*' "$source/src/desktop/qml" | awk '{print $2}' | sort -u | grep -vx Lightwren)
while ((${#queue[@]})); do
    module=${queue[0]}
    queue=("${queue[@]:1}")
    [[ -n ${seen[$module]:-} ]] && continue
    seen[$module]=1
    qmldir=$qml/${module//.//}/qmldir
    if [[ ! -f $qmldir ]]; then
        # Qt lists some optional modules it runs without; the window's own imports must exist.
        grep -rqE "^import +$module\b" "$source/src/desktop/qml" && fail "QML module $module is not installed here"
        continue
    fi
    owner=$(dpkg -S "$qmldir" | cut -d: -f1)
    has_depend "$owner" || fail "Depends lacks $owner (QML module $module)"
    while read -r next; do queue+=("$next"); done < <(awk '$1 == "import" || $1 == "depends" {print $2}' "$qmldir")
done
for module in QtQuick.Templates QtQml.WorkerScript; do
    [[ -n ${seen[$module]:-} ]] || fail "the QML walk missed $module, met only ${!seen[*]}"
done

# --- files ---------------------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
awk '{print $6}' "$work/contents" | sed 's|^\./|/|; s|/$||' | grep -v '^/$' | sort >"$work/paths"
expected=(
    /usr/bin/lightwren /usr/bin/lightwren-ddc
    /usr/libexec/lightwren/lightwren /usr/libexec/lightwren/lightwren-ddc
    /usr/libexec/lightwren/liblightwren-desktop.so
    /usr/share/applications/lightwren.desktop
    /usr/share/metainfo/local.tamsel.lightwren.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/lightwren.svg
    /usr/lib/systemd/user/lightwren-restore.service
    /usr/lib/modules-load.d/lightwren.conf
    /usr/share/doc/lightwren/README.md /usr/share/doc/lightwren/copyright /usr/share/doc/lightwren/changelog.gz
    /usr/share/man/man1/lightwren.1.gz /usr/share/man/man1/lightwren-ddc.1.gz
)
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/lightwren.png")
done
for path in "${expected[@]}"; do
    grep -qx -- "$path" "$work/paths" || fail "not in the package: $path"
done
# Nothing in /etc, a home or a build tree: only the folders above and their parents.
unexpected=$(grep -vE '^/usr(/bin(/lightwren(-ddc)?)?|/libexec(/lightwren(/.*)?)?|/lib(/systemd(/user(/lightwren-restore\.service)?)?|/modules-load\.d(/lightwren\.conf)?)?|/share(/applications(/lightwren\.desktop)?|/metainfo(/local\.tamsel\.lightwren\.metainfo\.xml)?|/icons(/hicolor(/.*)?)?|/doc(/lightwren(/.*)?)?|/man(/man1(/lightwren(-ddc)?\.1\.gz)?)?)?)?$' "$work/paths" || true)
[[ -z $unexpected ]] || fail "unexpected files: $unexpected"
for program in lightwren lightwren-ddc; do
    grep -q " ./usr/bin/$program -> ../libexec/lightwren/$program\$" "$work/contents" ||
        fail "/usr/bin/$program is not a relative link to the private folder"
done
awk '$2 != "root/root" {print}' "$work/contents" | grep . && fail "files not owned by root"

# --- maintainer scripts: removing the package leaves every user's state alone -------------------
dpkg-deb -e "$deb" "$work/control"
for script in preinst prerm; do
    [[ ! -e $work/control/$script ]] || fail "unexpected maintainer script $script"
done
mkdir -p "$work/fake-bin" "$work/home/.config/lightwren" "$work/home/.local/state/lightwren"
echo '{"monitors": {"2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53": 0.7}}' >"$work/home/.local/state/lightwren/restore-journal.json"
echo '[General]' >"$work/home/.config/lightwren/lightwren.ini"
for tool in deb-systemd-helper modprobe lightwren lightwren-ddc ddcutil systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/fake-bin/$tool"
    chmod +x "$work/fake-bin/$tool"
done
before=$(cd "$work/home" && find . -printf '%p %s %T@\n' | sort)
for call in "postinst configure" "postrm remove" "postrm purge"; do
    # shellcheck disable=SC2086 # the call is the script and its argument
    set -- $call
    HOME=$work/home PATH=$work/fake-bin:/usr/sbin:/usr/bin:/sbin:/bin sh "$work/control/$1" "$2" >"$work/$1.out" ||
        fail "$call exits non-zero"
done
after=$(cd "$work/home" && find . -printf '%p %s %T@\n' | sort)
[[ $before == "$after" ]] || fail "the maintainer scripts changed a user's files"
grep -E '^(lightwren|lightwren-ddc|ddcutil|systemctl) ' "$work/calls" && fail "a maintainer script ran a restore or a service"
grep -qx "deb-systemd-helper --user enable lightwren-restore.service" "$work/calls" ||
    fail "postinst does not enable the restore unit: $(cat "$work/calls")"
grep -q 'i2c-dev' "$work/postinst.out" && grep -q 'udev rule' "$work/postinst.out" ||
    fail "postinst prints no note on i2c-dev and the udev rule"
grep -qE 'the i2c-dev kernel module (is loaded|was loaded now|could not be loaded now)' "$work/postinst.out" ||
    fail "postinst does not say whether loading i2c-dev worked: $(cat "$work/postinst.out")"

# --- metadata -------------------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
metainfo=$root/usr/share/metainfo/local.tamsel.lightwren.metainfo.xml
desktop=$root/usr/share/applications/lightwren.desktop
appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 || { cat "$work/appstream" >&2; fail "appstreamcli validate"; }
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream release is not $version"
grep -q "<binary>lightwren</binary>" "$metainfo" || fail "the metainfo does not provide the lightwren binary"
grep -qx 'i2c-dev' "$root/usr/lib/modules-load.d/lightwren.conf" || fail "modules-load.d does not load i2c-dev"
grep -qx 'ExecStart=/usr/libexec/lightwren/lightwren-ddc restore' "$root/usr/lib/systemd/user/lightwren-restore.service" ||
    fail "the restore unit does not run the packaged lightwren-ddc"
zcat "$root/usr/share/doc/lightwren/changelog.gz" | head -n 1 | grep -q "^lightwren ($version)" ||
    fail "the changelog does not start at $version"
for size in 16 48 512; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/lightwren.png" | grep -q "PNG image data, $size x $size," ||
        fail "the ${size}px icon is not a $size x $size PNG"
done
for binary in lightwren lightwren-ddc liblightwren-desktop.so; do
    file "$root/usr/libexec/lightwren/$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done

# --- the unpacked programs ------------------------------------------------------------------------
out=$("$root/usr/bin/lightwren" --version) || fail "lightwren --version exits non-zero"
[[ $out == "lightwren $version" ]] || fail "lightwren --version says '$out'"

mkdir -p "$work/dev" "$work/smoke" "$work/config" "$work/state"
: >"$work/dev/i2c-4"
: >"$work/dev/i2c-7"
echo '{"permission": "authorized", "cameras": []}' >"$work/no-cameras.json"
export LIGHTWREN_DRM_ROOT=$source/tests/data/drm/desk LIGHTWREN_DEV_ROOT=$work/dev
unset LIGHTWREN_BRIGHTNESS_TOOL

detect=$("$root/usr/libexec/lightwren/lightwren-ddc" detect 2>"$work/detect.err") || fail "lightwren-ddc detect exits non-zero"
[[ $(wc -l <<<"$detect") -eq 2 && $detect == *$'\tcard0-HDMI-A-1\ti2c-4'* && $detect == *$'\tcard0-DP-1\ti2c-7'* ]] ||
    fail "lightwren-ddc detect lists: $detect"
[[ ! -s $work/detect.err ]] || fail "lightwren-ddc detect complains: $(cat "$work/detect.err")"
rm "$work/dev/i2c-4" "$work/dev/i2c-7"
"$root/usr/libexec/lightwren/lightwren-ddc" detect >/dev/null 2>"$work/detect.err"
grep -qx 'lightwren-ddc: the i2c-dev module is not loaded (sudo modprobe i2c-dev)' "$work/detect.err" ||
    fail "lightwren-ddc detect without i2c-dev says: $(cat "$work/detect.err")"

# A monitor on an emulated bus, driven through the libddcutil the package depends on.
edid=$(od -An -v -tx1 "$source/tests/data/drm/edid/dell-a.bin" | tr -d ' \n')
printf '{"monitors": [{"bus": 7, "connector": "card0-DP-1", "edid": "%s", "brightness": 60}]}\n' "$edid" >"$work/buses.json"
set_to=$(LD_PRELOAD=$emulated LIGHTWREN_EMULATED_I2C=$work/buses.json LIGHTWREN_DRM_ROOT= LIGHTWREN_DEV_ROOT= \
    "$root/usr/libexec/lightwren/lightwren-ddc" set get -UUID=2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53 -brightness=0.25 \
    2>"$work/set.err") || fail "lightwren-ddc set get exits non-zero: $(cat "$work/set.err")"
[[ $set_to == 0.25 && $(grep -o 'brightness=[0-9]*' "$work/i2c-7.state") == brightness=25 ]] ||
    fail "lightwren-ddc set get says '$set_to', the monitor holds $(grep -o 'brightness=[0-9]*' "$work/i2c-7.state")"

XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state LIGHTWREN_CAMERAS=$work/no-cameras.json QT_QPA_PLATFORM=xcb \
    timeout 120 xvfb-run -a "$root/usr/bin/lightwren" --ui-smoke "$work/smoke" >"$work/smoke.out" 2>&1 ||
    { cat "$work/smoke.out" >&2; fail "lightwren --ui-smoke exits non-zero"; }
grep -q '^PASS:' "$work/smoke/result.txt" 2>/dev/null || fail "the UI self-check did not pass"
for page in overview-light overview-dark readings preferences; do
    [[ -s $work/smoke/$page.png ]] || fail "the UI self-check drew no $page.png"
done

# --- lintian --------------------------------------------------------------------------------------
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian reports errors"; }
    cat "$work/lintian"
fi

((failures == 0)) || exit 1
echo "package $(basename "$deb") checked"

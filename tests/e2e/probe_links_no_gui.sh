#!/bin/sh
# The probe and worker path must never load Qt or a GUI library: check what each binary asks for.
status=0
for binary in "$@"; do
    [ -e "$binary" ] || continue
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || { echo "cannot read dependencies of $binary"; status=1; continue; }
    for library in $needed; do
        case "$library" in
        libQt* | libQCoro* | libGL* | libEGL* | libX11* | libxcb* | libwayland* | libgtk* | libglib*)
            echo "$binary needs $library"
            status=1
            ;;
        esac
    done
done
exit $status

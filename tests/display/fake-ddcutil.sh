#!/usr/bin/env bash
# Stands in for ddcutil in tests, printing where ddcutil 1.4 prints: verdicts on stdout, warnings and
# set-up failures on stderr. Monitors live in $FAKE_DDCUTIL_STATE: bus-N holds "<cur> <max>" of VCP
# feature 0x10 for /dev/i2c-N; edid-map lines "<hex> <N>" let --edid find the monitor on bus N;
# bus-N.mode, when present, tells that monitor to misbehave:
#   hang     never answers
#   fail     exits 1: DDC communication failed (monitor silent, DDC/CI off)
#   warned   like fail, after a warning about another bus on stderr
#   denied   exits 1: no access to the bus's device
#   nodev    exits 1: the i2c-dev module is not loaded
#   stuck    accepts setvcp but keeps its old value
#   noisy    writes a warning on stderr beside a good answer
#   garbled  answers getvcp with an error line, status 0
#   slow     answers every call after 0.4 s, as a sluggish monitor does
#   lagging  takes 1.5 s over setvcp before the value lands, so a kill can catch a write in flight
#   standby  takes 2 s over every call, as a monitor just out of standby does
#   deaf     takes setvcp, then never answers getvcp again
# Every call's arguments are appended to calls, one call a line.
set -u
state=${FAKE_DDCUTIL_STATE:?FAKE_DDCUTIL_STATE is not set}
printf '%s\n' "$*" >>"$state/calls"

bus='' edid='' command='' feature='' value=''
while (($#)); do
    case $1 in
    --bus | -b) bus=${2:-}; shift 2 ;;
    --edid | -e) edid=${2:-}; shift 2 ;;
    --terse | -t | --brief | --noverify | --verify) shift ;;
    getvcp) command=getvcp feature=${2:-}; shift 2 ;;
    setvcp) command=setvcp feature=${2:-} value=${3:-}; shift 3 ;;
    *) echo "Unrecognized option: $1" >&2; exit 1 ;;
    esac
done
if [[ -n $edid ]]; then
    if ((${#edid} != 256)); then
        echo "EDID hex string not 256 characters" >&2
        exit 1
    fi
    bus=$(awk -v hex="$edid" 'toupper($1) == toupper(hex) { print $2; exit }' "$state/edid-map" 2>/dev/null)
    if [[ -z $bus ]]; then
        echo "Display not found"
        exit 1
    fi
fi
if [[ -z $bus || -z $command || $feature != 10 ]]; then
    echo "fake ddcutil: unexpected command line" >&2
    exit 1
fi

monitor=$state/bus-$bus
if [[ ! -f $monitor ]]; then
    echo "No monitor detected on bus /dev/i2c-$bus"
    exit 1
fi
mode=$(cat "$monitor.mode" 2>/dev/null || true)
case $mode in
hang) exec sleep 60 ;;
slow) sleep 0.4 ;;
lagging) [[ $command == setvcp ]] && sleep 1.5 ;;
standby) sleep 2 ;;
deaf) [[ $command == getvcp && -f $monitor.written ]] && exec sleep 60 ;;
warned | fail)
    [[ $mode == warned ]] &&
        echo "Device /dev/i2c-3 is not readable and writable.  Error = EACCES(13): Permission denied" >&2
    echo "DDC communication failed for monitor on bus /dev/i2c-$bus"
    exit 1
    ;;
denied)
    echo "Device /dev/i2c-$bus is not readable and writable.  Error = EACCES(13): Permission denied" >&2
    exit 1
    ;;
nodev)
    printf 'No /dev/i2c devices exist.\nddcutil requires module i2c-dev.\n' >&2
    exit 1
    ;;
esac

read -r current maximum <"$monitor"
case $command in
getvcp)
    [[ $mode == noisy ]] && echo "(ddca_open_display) Slow response from bus /dev/i2c-$bus" >&2
    if [[ $mode == garbled ]]; then
        echo "VCP 10 ERR"
    else
        echo "VCP 10 C $current $maximum"
    fi
    ;;
setvcp)
    [[ $value =~ ^[0-9]+$ ]] || { echo "Invalid value: $value" >&2; exit 1; }
    [[ $mode == stuck ]] || echo "$value $maximum" >"$monitor"
    [[ $mode == deaf ]] && : >"$monitor.written"
    ;;
esac
exit 0

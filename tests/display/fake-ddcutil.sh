#!/usr/bin/env bash
# Stands in for ddcutil in tests. Monitors live in $FAKE_DDCUTIL_STATE: bus-N holds "<cur> <max>" of
# VCP feature 0x10 for /dev/i2c-N; bus-N.mode, when present, tells that monitor to misbehave:
#   hang     never answers
#   fail     exits 1 with a DDC error
#   stuck    accepts setvcp but keeps its old value
#   noisy    writes a warning on stderr beside a good answer
#   garbled  answers getvcp with an error line, status 0
# Every call's arguments are appended to calls, one call a line.
set -u
state=${FAKE_DDCUTIL_STATE:?FAKE_DDCUTIL_STATE is not set}
printf '%s\n' "$*" >>"$state/calls"

bus='' command='' feature='' value=''
while (($#)); do
    case $1 in
    --bus | -b) bus=${2:-}; shift 2 ;;
    --terse | -t | --brief | --noverify | --verify) shift ;;
    getvcp) command=getvcp feature=${2:-}; shift 2 ;;
    setvcp) command=setvcp feature=${2:-} value=${3:-}; shift 3 ;;
    *) echo "Unrecognized option: $1" >&2; exit 1 ;;
    esac
done
if [[ -z $bus || -z $command || $feature != 10 ]]; then
    echo "fake ddcutil: unexpected command line" >&2
    exit 1
fi

monitor=$state/bus-$bus
if [[ ! -f $monitor ]]; then
    echo "No monitor detected on bus /dev/i2c-$bus" >&2
    exit 1
fi
mode=$(cat "$monitor.mode" 2>/dev/null || true)
case $mode in
hang) exec sleep 60 ;;
fail) echo "DDC communication failed for display on bus /dev/i2c-$bus" >&2; exit 1 ;;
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
    ;;
esac
exit 0

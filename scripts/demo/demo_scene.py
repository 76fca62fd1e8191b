#!/usr/bin/env python3
"""Moves the demo camera's scene along a day-and-night curve.

Rewrites SCENE_FILE (the room's light in lux, 5 at night to 2000 at noon) every interval until SIGTERM or SIGINT, then exits 0. It exits 1
when the file can no longer be written (the demo directory is gone) and ends by itself when the
process that started it is gone, so a helper never outlives its demo.
"""
import argparse
import math
import os
import signal
import sys
import time

NIGHT = 5.0
DAY = 2000.0


class Stop(Exception):
    pass


def lux_at(seconds, period):
    """Starts at mid-morning, peaks at noon, falls through the night and comes back after `period`.

    Light changes by ratios, so the curve is a sine in the logarithm of the lux."""
    middle = (math.log(DAY) + math.log(NIGHT)) / 2
    swing = (math.log(DAY) - math.log(NIGHT)) / 2
    return math.exp(middle + swing * math.sin(2 * math.pi * seconds / period))


def write_scene(path, lux):
    # The camera reads the file for every frame: it must never see it half-written. A stop waits for
    # the rename, so no temporary file is left behind.
    temporary = f"{path}.{os.getpid()}.tmp"
    stops = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    try:
        with open(temporary, "w", encoding="ascii") as stream:
            stream.write(f"{lux:.1f}\n")
        os.replace(temporary, path)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)


def stop(signum, frame):
    raise Stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scene_file")
    parser.add_argument("--period", type=float, default=180.0, help="seconds from one noon to the next")
    parser.add_argument("--interval", type=float, default=1.0, help="seconds between rewrites")
    args = parser.parse_args()
    if args.period <= 0 or args.interval <= 0:
        parser.error("--period and --interval must be above 0")

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    parent = os.getppid()
    start = time.monotonic()
    try:
        while os.getppid() == parent:
            try:
                write_scene(args.scene_file, lux_at(time.monotonic() - start, args.period))
            except OSError as error:
                print(f"demo scene: cannot write {args.scene_file}: {error.strerror}", file=sys.stderr)
                return 1
            time.sleep(args.interval)
    except Stop:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

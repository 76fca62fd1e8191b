#!/usr/bin/env python3
"""What finding a monitor's bus by its EDID costs, on emulated I2C buses with the real waits.

For 2 and 8 monitors (one a bus), with their connectors naming their buses and naming none (as behind
NVIDIA's own driver), prints the median over ROUNDS of: the first brightness read of every monitor
from a fresh `lightwren-ddc serve` (each monitor opened, and for those with no bus named, looked up
among the displays libddcutil found), a later read of them all, and one `lightwren-ddc get` process.
The difference between the two ways is the lookup.

usage: bench/edid_bus_lookup.py BUILD_DIR [ROUNDS]
"""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from ddc_transport import Serve, describe, environment, ids, median


def measure(build, count, names_bus):
    with tempfile.TemporaryDirectory(prefix="lightwren-bench-") as name:
        directory = Path(name)
        describe(directory, count, names_bus)
        env = environment(directory, build)
        tool = str(build / "src/lightwren-ddc")
        displays = ids(tool, env)
        serve = Serve(tool, env)
        # The library looks at every bus as the server starts: an answer to an unknown id says it has.
        try:
            serve.ask_all([("get", "00000000-0000-0000-0000-000000000000", None)])
        except RuntimeError:
            pass
        began = time.monotonic()
        serve.ask_all([("get", d, None) for d in displays])
        first = time.monotonic() - began
        began = time.monotonic()
        serve.ask_all([("get", d, None) for d in displays])
        later = time.monotonic() - began
        serve.close()
        began = time.monotonic()
        subprocess.run([tool, "get", "-UUID=" + displays[-1], "-brightness"], env=env, check=True,
                       capture_output=True)
        command = time.monotonic() - began
        return first, later, command


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("%-8s %-14s %16s %14s %16s" % ("monitors", "connectors", "first read ms", "later read ms",
                                          "get process ms"))
    for count in (2, 8):
        for names_bus, way in ((True, "name the bus"), (False, "name no bus")):
            runs = [measure(build, count, names_bus) for _ in range(rounds)]
            print("%-8d %-14s %16.1f %14.1f %16.1f" % (count, way, *(1000 * median([r[i] for r in runs])
                                                                     for i in range(3))))
            sys.stdout.flush()


if __name__ == "__main__":
    main()

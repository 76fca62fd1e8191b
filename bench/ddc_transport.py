#!/usr/bin/env python3
"""Monitor control on emulated I2C buses with the real waits, for 1, 2, 4 and 8 monitors (one a bus).

A change is what a reading asks of every monitor: the read that looks for a level set by hand, then
the write. "before" runs it as the application did, one process per call, monitor after monitor
(`lightwren-ddc get`, then `lightwren-ddc set get`, each running the ddcutil command line: the real one,
named as LIGHTWREN_DDCUTIL); "after" asks one `lightwren-ddc serve` for all monitors at once. Prints, per count: the time from the target to every monitor settled, DDC/CI
transactions per monitor and change, processes started per change, and the helper's CPU per change.

usage: bench/ddc_transport.py BUILD_DIR [CHANGES]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
EDID = (HERE.parent / "tests/data/drm/edid/dell-a.bin").read_bytes()


def edid_with_serial(serial):
    block = bytearray(EDID[:128])
    block[12:16] = serial.to_bytes(4, "little")
    block[127] = (-sum(block[:127])) & 0xFF
    return bytes(block)


def describe(directory, count):
    monitors = [{"bus": 3 + i, "connector": "card0-DP-%d" % (i + 1), "edid": edid_with_serial(1000 + i).hex(),
                 "brightness": 70} for i in range(count)]
    (directory / "buses.json").write_text(json.dumps({"monitors": monitors}))


def environment(directory, build):
    env = dict(os.environ)
    env.update(LD_PRELOAD=str(build / "src/lightwren-emulated-i2c.so"),
               LIGHTWREN_EMULATED_I2C=str(directory / "buses.json"),
               LIGHTWREN_DRM_ROOT=str(directory / "root/sys/class/drm"),
               XDG_RUNTIME_DIR=str(directory), XDG_STATE_HOME=str(directory))
    env.pop("LIGHTWREN_DDCUTIL", None)
    return env


def transactions(directory, count):
    total = 0
    for i in range(count):
        state = directory / ("i2c-%d.state" % (3 + i))
        if state.exists():
            for line in state.read_text().splitlines():
                if line.startswith("transactions="):
                    total += int(line.split("=")[1])
    return total


def ids(tool, env):
    out = subprocess.run([tool, "detect"], env=env, capture_output=True, text=True, check=True).stdout
    return [line.split("\t")[0] for line in out.splitlines()]


def targets(changes):
    # Alternating, so every change moves each monitor.
    return [0.3 if n % 2 == 0 else 0.6 for n in range(changes)]


def before(build, count, changes):
    with tempfile.TemporaryDirectory(prefix="lightwren-bench-") as name:
        directory = Path(name)
        describe(directory, count)
        env = environment(directory, build)
        env["LIGHTWREN_DDCUTIL"] = shutil.which("ddcutil")
        tool = str(build / "src/lightwren-ddc")
        displays = ids(tool, env)
        start_transactions = transactions(directory, count)
        settle = []
        processes = 0
        for target in targets(changes):
            began = time.monotonic()
            for display in displays:
                subprocess.run([tool, "get", "-UUID=" + display, "-brightness"], env=env, check=True,
                               capture_output=True)
                subprocess.run([tool, "set", "get", "-UUID=" + display, "-brightness=%s" % target], env=env,
                               check=True, capture_output=True)
                # lightwren-ddc twice; ddcutil for the read, the write and the read-back
                processes += 5
            settle.append(time.monotonic() - began)
        spent = transactions(directory, count) - start_transactions
        return settle, spent / (changes * count), processes / changes, None


class Serve:
    def __init__(self, tool, env):
        self.process = subprocess.Popen([tool, "serve"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.next = 1

    def ask_all(self, requests):
        wanted = set()
        for op, display, value in requests:
            line = {"id": self.next, "op": op, "display": display}
            if value is not None:
                line["value"] = value
            wanted.add(self.next)
            self.next += 1
            self.process.stdin.write(json.dumps(line) + "\n")
        self.process.stdin.flush()
        answers = {}
        while wanted - answers.keys():
            answer = json.loads(self.process.stdout.readline())
            answers[answer["id"]] = answer
        for answer in answers.values():
            if "error" in answer:
                raise RuntimeError(answer["error"])
        return answers

    def cpu_seconds(self):
        fields = Path("/proc/%d/stat" % self.process.pid).read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def after(build, count, changes):
    with tempfile.TemporaryDirectory(prefix="lightwren-bench-") as name:
        directory = Path(name)
        describe(directory, count)
        env = environment(directory, build)
        tool = str(build / "src/lightwren-ddc")
        displays = ids(tool, env)
        serve = Serve(tool, env)
        # Opening every monitor and reading its maximum happens once, before the first change.
        serve.ask_all([("get", d, None) for d in displays])
        start_transactions = transactions(directory, count)
        start_cpu = serve.cpu_seconds()
        settle = []
        for target in targets(changes):
            began = time.monotonic()
            # The pass's read of each monitor, then its write; monitors side by side.
            serve.ask_all([("get", d, None) for d in displays])
            serve.ask_all([("set", d, target) for d in displays])
            settle.append(time.monotonic() - began)
        spent = transactions(directory, count) - start_transactions
        cpu = (serve.cpu_seconds() - start_cpu) / changes
        idle_start = transactions(directory, count)
        serve.ask_all([("get", d, None) for d in displays])
        idle = (transactions(directory, count) - idle_start) / count
        serve.close()
        return settle, spent / (changes * count), 0, (cpu, idle)


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("%-8s %-7s %12s %14s %12s %16s %14s" % ("monitors", "way", "settled s", "transactions", "processes",
                                                    "helper CPU ms", "idle pass tx"))
    one = {}
    for count in (1, 2, 4, 8):
        for way, run in (("before", before), ("after", after)):
            settle, per_change, processes, extra = run(build, count, changes)
            settled = median(settle)
            one.setdefault(way, settled)
            cpu = "%.2f" % (extra[0] * 1000) if extra else "-"
            idle = "%.2f" % extra[1] if extra else "-"
            print("%-8d %-7s %12.3f %14.2f %12d %16s %14s   (%.2fx one)" % (count, way, settled, per_change,
                                                                             processes, cpu, idle,
                                                                             settled / one[way]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Monitor control on emulated I2C buses with the real waits, for 1, 2, 4 and 8 monitors (one a bus).

A change is what a reading asks of every monitor: the read that looks for a level set by hand, then
the write. "before" runs it on the ddcutil command line, one process per call, monitor after monitor
(`ddcutil getvcp 10`, then `ddcutil --noverify setvcp 10`); "after" runs it as the application does,
through `DisplayControl::brightness` and its one `lightwren-ddc serve`, monitors side by side
(build/bench/monitor_change_cost). Prints, per count: the time from the target to every monitor
settled, DDC/CI transactions per monitor and change, processes started per change (after: counted in
a PID namespace of the bench's own, processes and threads alike; "-" where the machine allows none),
the application's and the helper's CPU per change, and the transactions of a pass without a change.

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


def describe(directory, count, names_bus=True):
    monitors = [{"bus": 3 + i, "connector": "card0-DP-%d" % (i + 1), "edid": edid_with_serial(1000 + i).hex(),
                 "brightness": 70, "namesBus": names_bus} for i in range(count)]
    (directory / "buses.json").write_text(json.dumps({"monitors": monitors}))


def environment(directory, build):
    env = dict(os.environ)
    env.update(LD_PRELOAD=str(build / "src/lightwren-emulated-i2c.so"),
               LIGHTWREN_EMULATED_I2C=str(directory / "buses.json"),
               LIGHTWREN_DRM_ROOT=str(directory / "root/sys/class/drm"),
               XDG_RUNTIME_DIR=str(directory), XDG_STATE_HOME=str(directory))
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


def buses(count):
    return [3 + i for i in range(count)]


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
        ddcutil = shutil.which("ddcutil")
        start_transactions = transactions(directory, count)
        settle = []
        processes = 0
        for target in targets(changes):
            began = time.monotonic()
            for bus in buses(count):
                subprocess.run([ddcutil, "--bus", str(bus), "--terse", "getvcp", "10"], env=env, check=True,
                               capture_output=True)
                subprocess.run([ddcutil, "--bus", str(bus), "--noverify", "setvcp", "10", str(round(target * 100))],
                               env=env, check=True, capture_output=True)
                processes += 2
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
        # The first program under the library sets the monitors up.
        displays = ids(tool, env)
        out = subprocess.run(own_pid_namespace() + [str(build / "bench/monitor_change_cost"),
                                                    str(build / "src/lightwren-emulated-i2c.so"),
                                                    str(directory / "buses.json"), tool, str(changes)],
                             env=dict(os.environ), capture_output=True, text=True, check=True).stdout.split()
        settled, app_cpu, helper_cpu, per_change = (float(field) for field in out[:4])
        # Processes and threads started per change, by the application and its helper alike.
        started = None if out[4] == "-" else float(out[4])
        serve = Serve(tool, env)
        serve.ask_all([("get", d, None) for d in displays])
        idle_start = transactions(directory, count)
        serve.ask_all([("get", d, None) for d in displays])
        idle = (transactions(directory, count) - idle_start) / count
        serve.close()
        return [settled], per_change, started, (app_cpu, helper_cpu, idle)


def own_pid_namespace():
    """The command prefix that starts a program as the first of a PID namespace of its own, where
    it can count every process started; empty where this machine allows none."""
    prefix = ["unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"]
    try:
        subprocess.run(prefix + ["true"], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return []
    return prefix


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("%-8s %-7s %12s %14s %12s %12s %16s %14s" % ("monitors", "way", "settled s", "transactions",
                                                         "processes", "app CPU ms", "helper CPU ms",
                                                         "idle pass tx"))
    one = {}
    for count in (1, 2, 4, 8):
        for way, run in (("before", before), ("after", after)):
            settle, per_change, processes, extra = run(build, count, changes)
            settled = median(settle)
            one.setdefault(way, settled)
            app = "%.2f" % extra[0] if extra else "-"
            helper = "%.2f" % extra[1] if extra else "-"
            idle = "%.2f" % extra[2] if extra else "-"
            started = "-" if processes is None else "%g" % processes
            print("%-8d %-7s %12.3f %14.2f %12s %12s %16s %14s   (%.2fx one)" % (
                count, way, settled, per_change, started, app, helper, idle, settled / one[way]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A synthetic week at a desk, replayed twice: as the one-session mapping follows it (today's
behaviour, modelled here) and as the learned curves follow it (`lightwren curve replay`, the same
unit the application uses). Prints a day-by-day table of the corrections a user makes by hand.

Usage: bench/learned_week.py [path/to/lightwren] [--seeds N]

The week: two monitors with a hidden preference each over 5-2000 lux, a reading every 5 minutes
from 08:00 to 23:00, a user who corrects a monitor whenever it is more than 8 points from what they
want (to what they want, give or take 3 points), the application restarted on day 4 at 13:00, and
each morning's session starting from the monitors' original levels (the last one's end restored
them). Day 8 asks both for their target at 20 light levels seen on no day of the week. Last, an idle
dim of 30 % and a fade to 0 before sleep are played to the learned curves.
"""

import json
import math
import os
import random
import subprocess
import sys
import tempfile

MONITORS = {"LG": 70.0, "ASUS": 45.0}  # original levels
RANGE = (20.0, 80.0)
STEP = 20.0
SMALLEST = 2.0
TOLERANCE = 8.0
NOISE = 3.0
READING = 300  # seconds
DAY_START, DAY_END = 8 * 3600, 23 * 3600
RESTART = (4, 13 * 3600)


def preference(monitor, lux):
    u = math.log(lux / 5) / math.log(400)
    u = min(max(u, 0.0), 1.0)
    if monitor == "LG":
        return 30 + 60 * u ** 0.8
    return 12 + 50 * u


def luma_of(lux):
    # A webcam that reads a dim room darker than a bright one, well short of its own full scale.
    return min(1.0, 0.04 * (lux / 5) ** 0.45)


def day_light(day, rng):
    """Lux at each reading of one day: daylight shaped by the day's weather, then lamps."""
    sunny = rng.uniform(0.25, 1.0)
    evening_lamp = rng.uniform(40, 180)
    night_lamp = rng.uniform(5, 25)
    lights = []
    for t in range(DAY_START, DAY_END + 1, READING):
        hour = t / 3600
        daylight = 0.0
        if 7.5 < hour < 17.5:
            daylight = 2000 * sunny * math.sin(math.pi * (hour - 7.5) / 10) ** 1.5
        lamp = evening_lamp if hour < 21.5 else night_lamp
        if hour < 9:
            lamp = evening_lamp
        cloud = math.exp(rng.gauss(0, 0.15))
        lux = min(2000.0, max(5.0, daylight * cloud + lamp))
        lights.append((t, lux))
    return lights


class Today:
    """The one-session mapping: proportional from the session's start, a hand level seen only
    before a change and paired with the light of that moment."""

    def start(self, levels):
        self.current = dict(levels)
        self.base = {m: (levels[m], None) for m in levels}
        self.hand = {}

    def step(self, luma, actual):
        for m in self.current:
            level, base_luma = self.base[m]
            if base_luma is None and luma > 0.02:
                self.base[m] = (level, luma)
                base_luma = luma
            if m in self.hand:
                h_level, h_luma = self.hand[m]
                target = min(max(h_level * luma / h_luma, min(RANGE[0], h_level)), max(RANGE[1], h_level))
            elif base_luma:
                target = min(max(level * luma / base_luma, RANGE[0]), RANGE[1])
            else:
                continue
            cur = self.current[m]
            nxt = min(max(target, cur - STEP), cur + STEP)
            if abs(nxt - cur) < SMALLEST:
                continue
            if abs(actual[m] - cur) > 2:  # read before the change: set by hand
                self.hand[m] = (actual[m], luma)
                self.current[m] = actual[m]
                continue
            self.current[m] = nxt
            actual[m] = nxt

    def target(self, m, luma):
        level, base_luma = self.base[m]
        return min(max(level * luma / base_luma, RANGE[0]), RANGE[1])


class Learned:
    """The learned curves, through `lightwren curve replay --state FILE`."""

    def __init__(self, exe, state):
        self.exe, self.state, self.process = exe, state, None

    def ask(self, message):
        self.process.stdin.write(json.dumps(message) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        if "error" in answer:
            raise RuntimeError(f"{message} -> {answer['error']}")
        return answer

    def start(self, levels, t=0):
        self.stop()
        self.process = subprocess.Popen([self.exe, "curve", "replay", "--state", self.state],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        for m, level in levels.items():
            self.ask({"t": t, "monitor": m, "level": level})
        self.current = dict(levels)

    def stop(self):
        if self.process:
            self.process.stdin.close()
            self.process.wait()
            self.process = None

    def targets(self, t, luma):
        return self.ask({"t": t, "reading": luma})["targets"]

    def step(self, t, luma, actual):
        for m, target in self.targets(t, luma).items():
            cur = actual[m]
            nxt = min(max(target, cur - STEP), cur + STEP)
            if abs(nxt - cur) >= SMALLEST:
                actual[m] = nxt

    def hand(self, t, m, level):
        self.ask({"t": t, "monitor": m, "hand": level})


def correct(actual, lux, rng, counts, on_hand):
    for m in actual:
        want = preference(m, lux)
        if abs(actual[m] - want) > TOLERANCE:
            actual[m] = min(100.0, max(0.0, want + rng.uniform(-NOISE, NOISE)))
            counts[m] += 1
            on_hand(m, actual[m])


def week(exe, seed):
    rng = random.Random(seed)
    days = [day_light(d, rng) for d in range(1, 8)]
    user_today, user_learned = random.Random(seed * 7 + 1), random.Random(seed * 7 + 1)
    camera_noise = random.Random(seed * 7 + 2)
    rows = []
    today = Today()
    with tempfile.TemporaryDirectory(prefix="lightwren-week-") as folder:
        learned = Learned(exe, os.path.join(folder, "curves.json"))
        clock = 0
        for number, lights in enumerate(days, start=1):
            today_counts = {m: 0 for m in MONITORS}
            learned_counts = {m: 0 for m in MONITORS}
            today_actual, learned_actual = dict(MONITORS), dict(MONITORS)
            today.start(today_actual)
            learned.start(learned_actual, clock)
            for t, lux in lights:
                now = clock + t
                if (number, t) == RESTART:
                    # The application quits and starts again: originals back, a new session.
                    today_actual, learned_actual = dict(MONITORS), dict(MONITORS)
                    today.start(today_actual)
                    learned.start(learned_actual, now)
                luma = luma_of(lux) * math.exp(camera_noise.gauss(0, 0.02))
                today.step(luma, today_actual)
                learned.step(now, luma, learned_actual)
                correct(today_actual, lux, user_today, today_counts, lambda m, level: None)
                correct(learned_actual, lux, user_learned, learned_counts,
                        lambda m, level: learned.hand(now + 30, m, level))
            rows.append((number, today_counts, learned_counts))
            clock += 86400

        # Day 8: light levels not seen on any day, asked of a fresh session.
        seen = sorted({round(math.log(lux), 2) for lights in days for _, lux in lights})
        unseen = []
        for i in range(20):
            lux = 5 * 400 ** ((i + 0.5) / 20)
            while round(math.log(lux), 2) in seen:
                lux *= 1.004
            unseen.append(lux)
        morning = days[0][0][1]
        today.start(dict(MONITORS))
        today.step(luma_of(morning), dict(MONITORS))
        learned.start(dict(MONITORS), clock)
        errors_today = {m: 0.0 for m in MONITORS}
        errors_learned = {m: 0.0 for m in MONITORS}
        for i, lux in enumerate(unseen):
            targets = learned.targets(clock + 60 * (i + 1), luma_of(lux))
            for m in MONITORS:
                errors_today[m] += abs(today.target(m, luma_of(lux)) - preference(m, lux)) / len(unseen)
                errors_learned[m] += abs(targets[m] - preference(m, lux)) / len(unseen)

        # The desktop dims an idle screen by 30 % and brightens it back; later it fades to 0 and sleeps.
        t = clock + 3600
        luma = luma_of(300)
        before = learned.targets(t, luma)
        learned.ask({"t": t + 10, "event": "idle"})
        for m, level in before.items():
            learned.hand(t + 15, m, level * 0.7)
        learned.targets(t + 300, luma)
        learned.ask({"t": t + 600, "event": "active"})
        for m, level in before.items():
            learned.hand(t + 603, m, level)
        after_idle = learned.targets(t + 900, luma)
        t += 1200
        for i, fade in enumerate((0.66, 0.33, 0.0)):
            for m, level in before.items():
                learned.hand(t + 5 * i, m, level * fade)
        learned.ask({"t": t + 20, "event": "sleep"})
        learned.ask({"t": t + 4000, "event": "wake"})
        learned.start(dict(MONITORS), t + 4010)
        after_sleep = learned.targets(t + 4300, luma)
        learned.stop()
    idle_move = max(abs(after_idle[m] - before[m]) for m in before)
    sleep_move = max(abs(after_sleep[m] - before[m]) for m in before)
    return rows, errors_today, errors_learned, idle_move, sleep_move


def main():
    arguments = sys.argv[1:]
    seeds = 5
    if "--seeds" in arguments:
        i = arguments.index("--seeds")
        seeds = int(arguments[i + 1])
        del arguments[i:i + 2]
    exe = arguments[0] if arguments else "build/src/lightwren"
    names = list(MONITORS)

    rows, errors_today, errors_learned, idle_move, sleep_move = week(exe, 1)
    print("Corrections by hand per day (seed 1); restart on day %d at %02d:00" % (RESTART[0], RESTART[1] // 3600))
    print("%-5s %-24s %-24s" % ("day", "today " + "/".join(names), "learned " + "/".join(names)))
    for number, today_counts, learned_counts in rows:
        print("%-5d %-24s %-24s" % (number, "/".join(str(today_counts[m]) for m in names),
                                     "/".join(str(learned_counts[m]) for m in names)))
    print("day 8 mean error at 20 unseen levels: today %s, learned %s" % (
        "/".join("%.1f" % errors_today[m] for m in names), "/".join("%.1f" % errors_learned[m] for m in names)))
    print("largest target move after a 30 %% idle dim: %.1f; after a fade to 0 before sleep: %.1f" %
          (idle_move, sleep_move))

    print()
    print("Over %d weeks (seeds 1-%d)" % (seeds, seeds))
    print("%-5s %-22s %-22s %-22s %-22s %-10s %-10s" % ("seed", "today/day (1-7)", "learned/day (1-7)",
                                                        "learned day 7 worst", "day 8 error learned",
                                                        "idle move", "sleep move"))
    worst_day7, worst_error, worst_move = 0, 0.0, 0.0
    for seed in range(1, seeds + 1):
        rows, errors_today, errors_learned, idle_move, sleep_move = week(exe, seed)
        today_per_day = sum(sum(r[1].values()) for r in rows) / len(rows)
        learned_per_day = sum(sum(r[2].values()) for r in rows) / len(rows)
        day7 = max(rows[-1][2].values())
        error = max(errors_learned.values())
        worst_day7, worst_error = max(worst_day7, day7), max(worst_error, error)
        worst_move = max(worst_move, idle_move, sleep_move)
        print("%-5d %-22.1f %-22.1f %-22d %-22.1f %-10.1f %-10.1f" % (seed, today_per_day, learned_per_day, day7,
                                                                     error, idle_move, sleep_move))
    print()
    print("bar: day 7 <= 1 correction per monitor (worst %d), day 8 mean error <= 5 (worst %.1f), "
          "no target moved > 1 by an idle dim or a fade (worst %.1f)" % (worst_day7, worst_error, worst_move))
    return 0 if worst_day7 <= 1 and worst_error <= 5 and worst_move <= 1 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Lays out the hardware-free demo in DIRECTORY and prints its environment, one NAME=VALUE a line.

The demo is a synthetic "Demo Camera" with an exposure and gain of its own, whose scene is a file
holding the room's light in lux, and two external monitors, "Demo
Monitor 1" and "Demo Monitor 2": a DRM tree with their EDIDs and, for the demo's ddcutil, a file per
I2C bus holding each monitor's brightness (70 and 45 at the start). Settings, state and caches live
in the same directory, so the demo never reads or changes the user's own.
"""
import json
import os
import sys
from pathlib import Path

# The modules below live in the source tree, which should not gain compiled copies of them.
sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "data" / "drm"))
from make_fixtures import QHD, base_block, connector, detailed_timing, text_descriptor, write  # noqa: E402

sys.path.insert(0, str(HERE))
from demo_scene import lux_at  # noqa: E402

# (connector, connector id, I2C bus, brightness at the start)
MONITORS = [("card0-DP-1", 95, 5, 70), ("card0-DP-2", 103, 6, 45)]


def demo_edid(number):
    # "Demo Monitor N" is one character longer than a name descriptor holds: it continues in a second.
    return base_block("LWD", 0xD000 + number, 0x44454D00 + number, 1, 2026, [
        detailed_timing(**QHD), text_descriptor(0xFC, "Demo Monitor "),
        text_descriptor(0xFC, str(number)), text_descriptor(0xFF, f"DEMO000{number}")])


def camera_description():
    return {
        "permission": "authorized",
        "cameras": [{
            "id": "demo-camera-0001",
            "name": "Demo Camera",
            # As webcams do: five frames a second at the slowest, so a new exposure shows quickly.
            "formats": [
                {"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
                {"width": 640, "height": 480, "minFps": 5, "maxFps": 30},
            ],
            "scene": "scene.txt",
            "sensor": {"exposureTime": 250, "gain": 64},
        }],
    }


def lay_out(root):
    write(root / "cameras.json", json.dumps(camera_description(), indent=2, sort_keys=True) + "\n")
    write(root / "scene.txt", f"{lux_at(0, 1):.1f}\n")
    drm = root / "drm"
    write(drm / "version", "drm 1.1.0 20060810\n")
    write(drm / "card0" / "dev", "226:0\n")
    for number, (name, connector_id, bus, brightness) in enumerate(MONITORS, start=1):
        path = connector(drm, name, "connected", demo_edid(number), connector_id)
        # DisplayPort style: the connector carries its AUX channel's I2C adapter.
        write(path / f"i2c-{bus}" / "name", f"DPDDC-{number}\n")
        write(root / "monitors" / f"i2c-{bus}", f"{brightness}\n")
    for folder in ("config", "state", "cache", "data"):
        (root / folder).mkdir()
    environment = {
        "LIGHTWREN_CAMERAS": root / "cameras.json",
        "LIGHTWREN_DRM_ROOT": drm,
        "LIGHTWREN_DDCUTIL": HERE / "demo-ddcutil",
        "DEMO_DDCUTIL_STATE": root / "monitors",
        "XDG_CONFIG_HOME": root / "config",
        "XDG_STATE_HOME": root / "state",
        "XDG_CACHE_HOME": root / "cache",
        "XDG_DATA_HOME": root / "data",
    }
    # Without a session's runtime directory Qt would make one of its own beside the demo's.
    if not os.environ.get("XDG_RUNTIME_DIR"):
        (root / "runtime").mkdir(mode=0o700)
        environment["XDG_RUNTIME_DIR"] = root / "runtime"
    return environment


def main():
    if len(sys.argv) != 2:
        print("usage: make_demo.py DIRECTORY", file=sys.stderr)
        return 2
    root = Path(sys.argv[1]).resolve()
    if not root.is_dir() or any(root.iterdir()):
        print(f"make_demo.py: {root} is not an empty directory", file=sys.stderr)
        return 1
    for name, value in lay_out(root).items():
        print(f"{name}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

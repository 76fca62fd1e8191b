#!/usr/bin/env python3
"""Lays out the hardware-free demo in DIRECTORY and prints its environment, one NAME=VALUE a line.

The demo is a synthetic "Demo Camera" with an exposure and gain of its own, whose scene is a file
holding the room's light in lux, and two external monitors, "Demo Monitor 1" and "Demo Monitor 2",
on emulated I2C buses (LIBRARY, lightwren-emulated-i2c.so, loaded with LD_PRELOAD): their EDIDs,
DDC/CI and brightness (70 and 45 at the start), which every program of the demo, the real ddcutil
included, reaches as it would real monitors. Settings, state and caches live in the same directory,
so the demo never reads or changes the user's own.
"""
import json
import os
import sys
from pathlib import Path

# The modules below live in the source tree, which should not gain compiled copies of them.
sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "data" / "drm"))
from make_fixtures import QHD, base_block, detailed_timing, text_descriptor, write  # noqa: E402

sys.path.insert(0, str(HERE))
from demo_scene import lux_at  # noqa: E402

# (connector, I2C bus, brightness at the start)
MONITORS = [("card0-DP-1", 5, 70), ("card0-DP-2", 6, 45)]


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


def lay_out(root, library):
    write(root / "cameras.json", json.dumps(camera_description(), indent=2, sort_keys=True) + "\n")
    write(root / "scene.txt", f"{lux_at(0, 1):.1f}\n")
    monitors = []
    for number, (name, bus, brightness) in enumerate(MONITORS, start=1):
        # DisplayPort style: the connector carries its AUX channel's I2C adapter.
        monitors.append({"bus": bus, "connector": name, "adapterName": f"DPDDC-{number}",
                         "edid": demo_edid(number).hex(), "brightness": brightness, "maximum": 100})
    write(root / "buses.json", json.dumps({"monitors": monitors}, indent=2) + "\n")
    for folder in ("config", "state", "cache", "data"):
        (root / folder).mkdir()
    environment = {
        "LD_PRELOAD": library,
        "LIGHTWREN_EMULATED_I2C": root / "buses.json",
        # Set up by the first program of the demo, for any that runs without the library.
        "LIGHTWREN_DRM_ROOT": root / "root" / "sys" / "class" / "drm",
        "LIGHTWREN_CAMERAS": root / "cameras.json",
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
    if len(sys.argv) != 3:
        print("usage: make_demo.py DIRECTORY LIBRARY", file=sys.stderr)
        return 2
    root = Path(sys.argv[1]).resolve()
    if not root.is_dir() or any(root.iterdir()):
        print(f"make_demo.py: {root} is not an empty directory", file=sys.stderr)
        return 1
    library = Path(sys.argv[2]).resolve()
    if not library.is_file():
        print(f"make_demo.py: no emulated I2C library at {library} (build first)", file=sys.stderr)
        return 1
    for name, value in lay_out(root, library).items():
        print(f"{name}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

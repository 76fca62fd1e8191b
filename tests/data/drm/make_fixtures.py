#!/usr/bin/env python3
"""Writes the EDID binaries and the DRM sysfs tree the display tests read.

Each EDID is a real 1.4 base block (header, vendor and product, serial, date, basic parameters,
chromaticity, timings, four 18-byte descriptors, extension count, checksum). Run it again after a
change and commit what it writes.
"""
import os
import shutil
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def vendor_id(code):
    a, b, c = (ord(ch) - 64 for ch in code)
    return struct.pack(">H", (a << 10) | (b << 5) | c)


def detailed_timing(pclk_khz, h_active, h_blank, v_active, v_blank, h_sync_off, h_sync_w,
                    v_sync_off, v_sync_w, width_mm, height_mm):
    return bytes([
        (pclk_khz // 10) & 0xFF, (pclk_khz // 10) >> 8,
        h_active & 0xFF, h_blank & 0xFF, ((h_active >> 8) << 4) | (h_blank >> 8),
        v_active & 0xFF, v_blank & 0xFF, ((v_active >> 8) << 4) | (v_blank >> 8),
        h_sync_off & 0xFF, h_sync_w & 0xFF, ((v_sync_off & 0xF) << 4) | (v_sync_w & 0xF),
        ((h_sync_off >> 8) << 6) | ((h_sync_w >> 8) << 4) | ((v_sync_off >> 4) << 2) | (v_sync_w >> 4),
        width_mm & 0xFF, height_mm & 0xFF, ((width_mm >> 8) << 4) | (height_mm >> 8),
        0, 0, 0x1A,
    ])


def text_descriptor(tag, text):
    data = text.encode("ascii")[:13]
    if len(data) < 13:
        data += b"\n" + b" " * (12 - len(data))
    return bytes([0, 0, 0, tag, 0]) + data


def range_limits(min_v, max_v, min_h, max_h, max_pclk_mhz):
    return bytes([0, 0, 0, 0xFD, 0, min_v, max_v, min_h, max_h, max_pclk_mhz // 10, 0, 0x0A]) + b" " * 6


def dummy_descriptor():
    return bytes([0, 0, 0, 0x10, 0]) + bytes(13)


UHD = dict(pclk_khz=533250, h_active=3840, h_blank=160, v_active=2160, v_blank=62, h_sync_off=48,
           h_sync_w=32, v_sync_off=3, v_sync_w=5, width_mm=597, height_mm=336)
QHD = dict(pclk_khz=241500, h_active=2560, h_blank=160, v_active=1440, v_blank=41, h_sync_off=48,
           h_sync_w=32, v_sync_off=3, v_sync_w=5, width_mm=597, height_mm=336)
FHD_PANEL = dict(pclk_khz=138500, h_active=1920, h_blank=160, v_active=1080, v_blank=31, h_sync_off=48,
                 h_sync_w=32, v_sync_off=3, v_sync_w=5, width_mm=344, height_mm=194)


def base_block(vendor, product, serial, week, year, descriptors, digital_input=0xA5, extensions=0):
    assert len(descriptors) == 4 and all(len(d) == 18 for d in descriptors)
    block = bytearray()
    block += bytes([0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00])
    block += vendor_id(vendor)
    block += struct.pack("<HI", product, serial)
    block += bytes([week, year - 1990, 1, 4])
    block += bytes([digital_input, 60, 34, 120, 0x3A])
    block += bytes([0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54])  # sRGB primaries
    block += bytes([0x21, 0x08, 0x00])  # 640x480, 800x600, 1024x768
    block += bytes([0xD1, 0xC0, 0x81, 0xC0, 0x81, 0x80, 0x95, 0x00]) + bytes([0x01, 0x01]) * 4
    for d in descriptors:
        block += d
    block += bytes([extensions])
    block += bytes([(-sum(block)) & 0xFF])
    assert len(block) == 128 and sum(block) % 256 == 0
    return bytes(block)


def cta_extension():
    block = bytearray(127)
    block[0:4] = bytes([0x02, 0x03, 0x04, 0x00])  # CTA-861 rev 3, no data blocks
    block += bytes([(-sum(block)) & 0xFF])
    return bytes(block)


def edids():
    dell = dict(vendor="DEL", product=0x4231, week=12, year=2022)
    result = {
        "dell-a": base_block(serial=0x3033344C, descriptors=[
            detailed_timing(**UHD), text_descriptor(0xFF, "7XJ1LN3"),
            text_descriptor(0xFC, "DELL U2723QE"), range_limits(23, 76, 30, 140, 600)], **dell),
        "dell-b": base_block(serial=0x3033354C, descriptors=[
            detailed_timing(**UHD), text_descriptor(0xFF, "9QK2MM3"),
            text_descriptor(0xFC, "DELL U2723QE"), range_limits(23, 76, 30, 140, 600)], **dell),
        # The same monitor as dell-a after an on-screen setting changed its preferred mode and range.
        "dell-a-qhd": base_block(serial=0x3033344C, descriptors=[
            detailed_timing(**QHD), text_descriptor(0xFF, "7XJ1LN3"),
            text_descriptor(0xFC, "DELL U2723QE"), range_limits(48, 60, 30, 90, 250)], **dell),
        "panel": base_block("BOE", 0x0A8A, 0, 1, 2021, [
            detailed_timing(**FHD_PANEL), dummy_descriptor(),
            text_descriptor(0xFE, "BOE HF"), text_descriptor(0xFE, "NV156FHM-N4G")], digital_input=0x95),
        "noname": base_block("GSM", 0x5B7F, 0x0001A2B3, 30, 2019, [
            detailed_timing(**QHD), range_limits(48, 75, 30, 160, 600),
            text_descriptor(0xFF, "905NTAB3C456"), dummy_descriptor()], digital_input=0xA2),
        # A name longer than one descriptor: it continues in the next, the space at the seam included.
        "long-name": base_block("ACR", 0x0C31, 0x00A1B2C3, 9, 2024, [
            detailed_timing(**QHD), text_descriptor(0xFC, "Meeting Room "),
            text_descriptor(0xFC, "Display"), text_descriptor(0xFF, "T2BEE0013C31")]),
        "extended": base_block("AUS", 0x27A1, 0x00012345, 5, 2023, [
            detailed_timing(**QHD), range_limits(48, 170, 30, 255, 600),
            text_descriptor(0xFC, "VG27AQ"), text_descriptor(0xFF, "M5LMQS012345")],
            digital_input=0xA2, extensions=1) + cta_extension(),
    }
    corrupt = bytearray(base_block("GSM", 0x5BBF, 0x00C0FFEE, 44, 2020, [
        detailed_timing(**UHD), range_limits(40, 61, 30, 135, 600),
        text_descriptor(0xFC, "LG ULTRAFINE"), text_descriptor(0xFF, "011NTQD12345")]))
    corrupt[0x5A] ^= 0x20  # one flipped bit in the name descriptor: the checksum no longer holds
    result["corrupt"] = bytes(corrupt)
    return result


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data if isinstance(data, bytes) else data.encode())


def connector(root, name, status, edid, connector_id):
    write(root / name / "status", status + "\n")
    write(root / name / "enabled", ("enabled" if status == "connected" else "disabled") + "\n")
    write(root / name / "edid", edid)
    write(root / name / "connector_id", f"{connector_id}\n")
    return root / name


def desk_tree(all_edids):
    """A desk: the laptop's panel, two identical external monitors, a free port and a bad EDID."""
    root = HERE / "desk"
    shutil.rmtree(root, ignore_errors=True)
    write(root / "version", "drm 1.1.0 20060810\n")
    write(root / "card0" / "dev", "226:0\n")
    write(root / "renderD128" / "dev", "226:128\n")
    connector(root, "card0-eDP-1", "connected", all_edids["panel"], 77)
    # The adapters the ddc links point at, as under /sys/devices.
    write(root / "adapters" / "i2c-7" / "i2c-dev" / "i2c-7" / "dev", "89:7\n")
    write(root / "adapters" / "hdmi-ddc" / "i2c-dev" / "i2c-4" / "dev", "89:4\n")
    dp1 = connector(root, "card0-DP-1", "connected", all_edids["dell-a"], 95)
    os.symlink("../adapters/i2c-7", dp1 / "ddc")
    connector(root, "card0-DP-2", "disconnected", b"", 103)
    hdmi = connector(root, "card0-HDMI-A-1", "connected", all_edids["dell-b"], 88)
    os.symlink("../adapters/hdmi-ddc", hdmi / "ddc")
    dp3 = connector(root, "card0-DP-3", "connected", all_edids["corrupt"], 110)
    write(dp3 / "i2c-11" / "name", "DPDDC-C\n")


def main():
    all_edids = edids()
    for name, data in all_edids.items():
        write(HERE / "edid" / f"{name}.bin", data)
    desk_tree(all_edids)


if __name__ == "__main__":
    main()

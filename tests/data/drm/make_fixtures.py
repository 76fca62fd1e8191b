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
    data = (text if isinstance(text, bytes) else text.encode("ascii"))[:13]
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


def cta_extension_with(descriptors):
    """A CTA-861 block with no data blocks and the given 18-byte descriptors in its descriptor area."""
    block = bytearray([0x02, 0x03, 0x04, 0x00])
    for d in descriptors:
        block += d
    block += bytes(127 - len(block))
    block += bytes([(-sum(block)) & 0xFF])
    return bytes(block)


def displayid_extension(name, tag=0x00):
    """A DisplayID section holding one product identification block with the product name."""
    payload = bytes([ord(c) for c in "LWR"]) + struct.pack("<HI", 0x2701, 0) + bytes([0, 33])
    payload += bytes([len(name)]) + name.encode("ascii")
    data = bytes([tag, 0, len(payload)]) + payload
    section = bytes([0x13 if tag == 0x00 else 0x20, len(data), 0x03, 0x00]) + data
    section += bytes([(-sum(section)) & 0xFF])
    block = bytearray([0x70]) + section
    block += bytes(127 - len(block))
    block += bytes([(-sum(block)) & 0xFF])
    assert len(block) == 128
    return bytes(block)


def naming_edids():
    """Layouts of the monitor name and identity found in real EDIDs, one file each."""
    twin = dict(vendor="AOC", product=0x2402, serial=0, week=0, year=2021, digital_input=0xA5)
    plain = [detailed_timing(**QHD), range_limits(48, 75, 30, 160, 600)]
    return {
        # Two of these on one desk: no serial number anywhere, so both give the same identity.
        "twin": base_block(descriptors=plain + [text_descriptor(0xFC, "24G2W1G4"), dummy_descriptor()],
                           **twin),
        # The same model with serial numbers: told apart by the EDID alone.
        "twin-serial-1": base_block(descriptors=plain + [text_descriptor(0xFC, "24G2W1G4"),
                                                         text_descriptor(0xFF, "AHLP11A000101")],
                                    **dict(twin, serial=101)),
        "twin-serial-2": base_block(descriptors=plain + [text_descriptor(0xFC, "24G2W1G4"),
                                                         text_descriptor(0xFF, "AHLP11A000102")],
                                    **dict(twin, serial=102)),
        # A name of more than 13 characters runs on into a second name descriptor.
        "split-name": base_block("PHL", 0xC23E, 0x0000A1B2, 7, 2022, [
            detailed_timing(**QHD), text_descriptor(0xFC, "Philips 272E2"),
            text_descriptor(0xFC, "FA"), range_limits(48, 75, 30, 160, 600)]),
        # Two short parts, each ended by a line feed: two words.
        "split-words": base_block("LWR", 0x0102, 0x00000001, 1, 2020, [
            detailed_timing(**QHD), text_descriptor(0xFC, "LW"),
            text_descriptor(0xFC, "DESKVIEW 27"), range_limits(48, 75, 30, 160, 600)]),
        # Control bytes and Latin-1 inside the name.
        "odd-bytes": base_block("LWR", 0x0103, 0x00000002, 1, 2020, [
            detailed_timing(**QHD), text_descriptor(0xFC, b"ACME\x01PRO\xa927"),
            range_limits(48, 75, 30, 160, 600), dummy_descriptor()]),
        # No name in the base block; the CTA block's descriptor area has it.
        "cta-name": base_block("SAM", 0x7133, 0x01000E00, 20, 2021, [
            detailed_timing(**UHD), range_limits(24, 75, 30, 135, 600), dummy_descriptor(),
            dummy_descriptor()], extensions=1) + cta_extension_with([
                detailed_timing(**QHD), text_descriptor(0xFC, "Odyssey G7")]),
        # No name in the base block; a DisplayID section names the product (DisplayID 1.3 and 2.0).
        "displayid-name": base_block("LWR", 0x2701, 0, 0, 2023, [
            detailed_timing(**UHD), dummy_descriptor(), dummy_descriptor(), dummy_descriptor()],
            extensions=1) + displayid_extension("StudioPanel 27"),
        "displayid2-name": base_block("LWR", 0x2702, 0, 0, 2023, [
            detailed_timing(**UHD), dummy_descriptor(), dummy_descriptor(), dummy_descriptor()],
            extensions=1) + displayid_extension("StudioPanel 32", tag=0x20),
        # Names in both places: the base block's wins.
        "both-names": base_block("SAM", 0x7134, 0x01000E01, 20, 2021, [
            detailed_timing(**UHD), text_descriptor(0xFC, "C27G7"), dummy_descriptor(),
            dummy_descriptor()], extensions=1) + cta_extension_with([text_descriptor(0xFC, "Odyssey G7")]),
        # An extension without any name: the manufacturer code and product number remain.
        "unnamed-extension": base_block("SAM", 0x7135, 0x01000E02, 20, 2021, [
            detailed_timing(**UHD), dummy_descriptor(), dummy_descriptor(), dummy_descriptor()],
            extensions=1) + cta_extension(),
        # The header claims an extension that is not there.
        "missing-extension": base_block("SAM", 0x7136, 0x01000E03, 20, 2021, [
            detailed_timing(**UHD), dummy_descriptor(), dummy_descriptor(), dummy_descriptor()],
            extensions=1),
    }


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
    result.update(naming_edids())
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
    """A desk: the laptop's panel, two identical external monitors and a free port."""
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


def damaged_tree(all_edids):
    """Monitors behind adapters that garble their EDIDs: a flipped bit, a short read, none at all."""
    root = HERE / "damaged"
    shutil.rmtree(root, ignore_errors=True)
    write(root / "version", "drm 1.1.0 20060810\n")
    write(root / "card0" / "dev", "226:0\n")
    dp1 = connector(root, "card0-DP-1", "connected", all_edids["dell-a"], 95)
    write(dp1 / "i2c-7" / "name", "DPDDC-A\n")
    dp3 = connector(root, "card0-DP-3", "connected", all_edids["corrupt"], 110)
    write(dp3 / "i2c-11" / "name", "DPDDC-C\n")
    dp4 = connector(root, "card0-DP-4", "connected", all_edids["dell-b"][:100], 112)
    write(dp4 / "i2c-12" / "name", "DPDDC-D\n")
    hdmi = connector(root, "card0-HDMI-A-2", "connected", b"", 120)
    write(root / "adapters" / "hdmi-ddc" / "i2c-dev" / "i2c-5" / "dev", "89:5\n")
    os.symlink("../adapters/hdmi-ddc", hdmi / "ddc")


def main():
    all_edids = edids()
    for name, data in all_edids.items():
        write(HERE / "edid" / f"{name}.bin", data)
    desk_tree(all_edids)
    damaged_tree(all_edids)


if __name__ == "__main__":
    main()

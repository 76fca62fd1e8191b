#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lightwren {

// What a monitor's EDID says about who it is.
struct EdidIdentity {
    std::string id;   // name-based UUID of the identifying fields, upper-case 8-4-4-4-12
    std::string name; // monitor-name descriptors, else manufacturer code and product number
    bool damaged = false;
};

// Reads the 128-byte base block; nothing when it is short or its header or checksum is wrong.
// Only identifying fields of the base block feed the id (vendor, product, serial number, manufacture
// date, the serial and name descriptors), so a monitor whose timings change with an on-screen setting
// keeps its id. A name found only in an extension block is used for the name, never for the id.
std::optional<EdidIdentity> identifyEdid(std::span<const std::uint8_t> edid);

// Any connected monitor's identity, its EDID damaged (bad checksum, short, empty) or not; an intact
// EDID gives what identifyEdid gives. Adapters and KVMs garble EDIDs while DDC/CI still works, so a
// damaged one is named and identified by what can still be read: where its header holds, the same
// fields as above, as far as they came through (a checksum broken outside them keeps the monitor's
// usual id); else the connector (its directory name, e.g. "card0-DP-2"), which stays the same while
// the cabling does.
EdidIdentity identifyConnectedMonitor(std::span<const std::uint8_t> edid, std::string_view connector);

// The id of one of several connected monitors that share an EDID identity (identical models without
// serial numbers): the identity bound to the connector, stable while the cabling stays.
std::string connectorBoundId(std::string_view identityId, std::string_view connector);

} // namespace lightwren

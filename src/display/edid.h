#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lightwren {

// What a monitor's EDID says about who it is.
struct EdidIdentity {
    std::string id;   // name-based UUID of the identifying fields, upper-case 8-4-4-4-12
    std::string name; // monitor-name descriptor, else manufacturer code and product number
};

// Reads the 128-byte base block; nothing when it is short or its header or checksum is wrong.
// Only identifying fields feed the id (vendor, product, serial number, manufacture date, the serial
// and name descriptors), so a monitor whose timings change with an on-screen setting keeps its id.
std::optional<EdidIdentity> identifyEdid(std::span<const std::uint8_t> edid);

} // namespace lightwren

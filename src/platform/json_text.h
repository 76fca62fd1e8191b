#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace lightwren {

// std::map-backed, so every object's keys come out sorted at every level.
using Json = nlohmann::json;

namespace json_text {

// True when every number in the value, at any depth, is finite.
bool allNumbersFinite(const Json& value);
// Pretty-printed with sorted keys; throws Error when a number is not finite.
std::string serialize(const Json& value);
// Shortest text that reads back as the same double, always with a fractional part or exponent
// (30 -> "30.0", 22.5 -> "22.5", 1e-7 -> "1e-07").
std::string shortestDecimal(double value);
// Current wall-clock time as an ISO 8601 internet date-time in UTC ending in "Z".
std::string iso8601Now();
// A random version-4 UUID in upper-case 8-4-4-4-12 text.
std::string randomUuid();
// Sixteen bytes in upper-case 8-4-4-4-12 text.
std::string uuidText(const std::array<std::uint8_t, 16>& bytes);

} // namespace json_text
} // namespace lightwren

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lightwren {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(std::span<const std::uint8_t> data);

// Version-5 UUID (SHA-1 of namespace and name) in upper-case 8-4-4-4-12 text: the same name always
// gives the same id.
std::string nameBasedUuid(const std::array<std::uint8_t, 16>& nameSpace, std::span<const std::uint8_t> name);

// Canonical 8-4-4-4-12 hexadecimal text, either case.
bool isUuidText(std::string_view text);

} // namespace lightwren

#include "display/edid.h"

#include "display/name_based_uuid.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace lightwren {
namespace {

constexpr std::size_t baseBlockSize = 128;
constexpr std::array<std::uint8_t, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<std::size_t, 4> descriptorOffsets{54, 72, 90, 108};
constexpr std::uint8_t serialTag = 0xFF;
constexpr std::uint8_t nameTag = 0xFC;
// Fixed for this program: ids of the same EDID must never change between versions.
constexpr std::array<std::uint8_t, 16> idNamespace{0x70, 0x7E, 0xCD, 0xC9, 0x2A, 0x1A, 0x42, 0x8E,
                                                   0xBA, 0x5A, 0x3C, 0xEE, 0x20, 0x19, 0xA6, 0xB2};

bool isDisplayDescriptor(std::span<const std::uint8_t> block, std::size_t offset, std::uint8_t tag) {
    return block[offset] == 0 && block[offset + 1] == 0 && block[offset + 2] == 0 && block[offset + 3] == tag;
}

std::string descriptorText(std::span<const std::uint8_t> block, std::size_t offset) {
    std::string text;
    for (std::size_t i = offset + 5; i < offset + 18 && block[i] != 0x0A; ++i) {
        if (block[i] >= 0x20 && block[i] < 0x7F) {
            text += static_cast<char>(block[i]);
        }
    }
    return text;
}

std::string fallbackName(std::span<const std::uint8_t> block) {
    const unsigned vendor = unsigned{block[8]} << 8 | block[9];
    std::string name;
    for (const unsigned shift : {10u, 5u, 0u}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        name += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    std::array<char, 8> product{};
    std::snprintf(product.data(), product.size(), " %04X", unsigned{block[10]} | unsigned{block[11]} << 8);
    return name + product.data();
}

} // namespace

std::optional<EdidIdentity> identifyEdid(std::span<const std::uint8_t> edid) {
    if (edid.size() < baseBlockSize) {
        return std::nullopt;
    }
    const auto block = edid.first(baseBlockSize);
    if (!std::equal(header.begin(), header.end(), block.begin())) {
        return std::nullopt;
    }
    unsigned sum = 0;
    for (const std::uint8_t byte : block) {
        sum += byte;
    }
    if (sum % 256 != 0) {
        return std::nullopt;
    }

    // Vendor, product, serial number, week and year.
    std::vector<std::uint8_t> identity(block.begin() + 8, block.begin() + 18);
    EdidIdentity result;
    for (const std::size_t offset : descriptorOffsets) {
        for (const std::uint8_t tag : {serialTag, nameTag}) {
            if (isDisplayDescriptor(block, offset, tag)) {
                identity.insert(identity.end(), block.begin() + static_cast<std::ptrdiff_t>(offset) + 3,
                                block.begin() + static_cast<std::ptrdiff_t>(offset) + 18);
            }
        }
        // A name longer than one descriptor's 13 characters continues in the next one.
        if (isDisplayDescriptor(block, offset, nameTag)) {
            result.name += descriptorText(block, offset);
        }
    }
    while (!result.name.empty() && result.name.back() == ' ') {
        result.name.pop_back();
    }
    if (result.name.empty()) {
        result.name = fallbackName(block);
    }
    result.id = nameBasedUuid(idNamespace, identity);
    return result;
}

} // namespace lightwren

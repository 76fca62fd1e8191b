#include "display/edid.h"

#include "display/name_based_uuid.h"
#include "platform/utf8_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace lightwren {
namespace {

constexpr std::size_t baseBlockSize = 128;
constexpr std::array<std::uint8_t, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Four 18-byte descriptors lie back to back and end at 54 + 4 * 18 = 126, just before the
// extension count and the checksum.
constexpr std::array<std::size_t, 4> descriptorOffsets{54, 72, 90, 108};
constexpr std::uint8_t serialTag = 0xFF;
constexpr std::uint8_t nameTag = 0xFC;
// Fixed for this program: ids of the same EDID must never change between versions.
constexpr std::array<std::uint8_t, 16> idNamespace{0x70, 0x7E, 0xCD, 0xC9, 0x2A, 0x1A, 0x42, 0x8E,
                                                   0xBA, 0x5A, 0x3C, 0xEE, 0x20, 0x19, 0xA6, 0xB2};

// A detailed timing starts with a non-zero pixel clock, so the leading zeros keep a timing whose
// fourth byte happens to equal the tag from passing as text.
bool isDisplayDescriptor(std::span<const std::uint8_t> block, std::size_t offset, std::uint8_t tag) {
    return block[offset] == 0 && block[offset + 1] == 0 && block[offset + 2] == 0 && block[offset + 3] == tag;
}

// Descriptor text ends at a line feed; bytes outside printable ASCII read as spaces, so they never
// glue two words together.
std::string descriptorText(std::span<const std::uint8_t> block, std::size_t offset) {
    std::string text;
    for (std::size_t i = offset + 5; i < offset + 18 && block[i] != 0x0A; ++i) {
        text += block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : ' ';
    }
    return text;
}

std::string trimmedName(std::string name) {
    const auto end = name.find_last_not_of(' ');
    name.erase(end == std::string::npos ? 0 : end + 1);
    // For a blank name the search gives npos; min turns that into the size, now 0, which keeps
    // substr in range.
    return name.substr(std::min(name.size(), name.find_first_not_of(' ')));
}

// Long names run on from one full name descriptor into the next ("DELL U2723Q" + "E"); a part that
// ends early with a line feed is a word of its own.
std::string nameDescriptors(std::span<const std::uint8_t> block, std::size_t first, std::size_t end) {
    constexpr std::size_t fullText = 13;
    std::string name;
    bool runsOn = true;
    // In a CTA block the start comes from the EDID and may be up to 255; requiring all 18 bytes to
    // fit before `end` keeps the reads inside the block.
    for (std::size_t offset = first; offset + 18 <= end; offset += 18) {
        if (isDisplayDescriptor(block, offset, nameTag)) {
            const std::string part = descriptorText(block, offset);
            name += (runsOn ? "" : " ") + part;
            runsOn = part.size() == fullText;
        }
    }
    return trimmedName(name);
}

// A DisplayID section's product identification block carries the name as a counted string.
std::string displayIdName(std::span<const std::uint8_t> block) {
    constexpr std::uint8_t productIdV1 = 0x00;
    constexpr std::uint8_t productIdV2 = 0x20;
    constexpr std::size_t nameLengthAt = 11;
    // Byte 2 counts the bytes from 5 on, and the cap leaves out the block's last byte: a count of
    // 121 gives 126, a count of 200 is held to 127.
    const std::size_t sectionEnd = std::min<std::size_t>(block.size() - 1, 5 + std::size_t{block[2]});
    // Each data block has a three-byte head, so offset grows by at least 3 and a zero length
    // cannot stall the loop.
    for (std::size_t offset = 5; offset + 3 <= sectionEnd;) {
        const std::uint8_t tag = block[offset];
        const std::size_t length = block[offset + 2];
        const std::size_t payload = offset + 3;
        if (payload + length > sectionEnd) {
            break;
        }
        if ((tag == productIdV1 || tag == productIdV2) && length > nameLengthAt) {
            // The name's own count is held to what its block contains: with a length of 20 and a
            // count of 30, 8 bytes are read.
            const std::size_t nameLength =
                std::min<std::size_t>(block[payload + nameLengthAt], length - nameLengthAt - 1);
            std::string name;
            for (std::size_t i = 0; i < nameLength; ++i) {
                const std::uint8_t byte = block[payload + nameLengthAt + 1 + i];
                name += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : ' ';
            }
            return trimmedName(name);
        }
        offset = payload + length;
    }
    return {};
}

// Some monitors name themselves only in an extension: in a CTA block's descriptor area or in a
// DisplayID section.
std::string extensionName(std::span<const std::uint8_t> edid) {
    constexpr std::uint8_t ctaTag = 0x02;
    constexpr std::uint8_t displayIdTag = 0x70;
    const std::size_t count = edid[126];
    // The count is followed only as far as there are bytes: with 256 bytes and a count of 3, index
    // 2 would need 384, so the loop ends after the first extension.
    for (std::size_t index = 1; index <= count && (index + 1) * baseBlockSize <= edid.size(); ++index) {
        const auto block = edid.subspan(index * baseBlockSize, baseBlockSize);
        std::string name;
        if (block[0] == ctaTag && block[2] >= 4) {
            name = nameDescriptors(block, block[2], baseBlockSize - 1);
        } else if (block[0] == displayIdTag) {
            name = displayIdName(block);
        }
        if (!name.empty()) {
            return name;
        }
    }
    return {};
}

// The manufacturer's three letters; a letter outside A to Z reads as '?'.
std::string vendorLetters(std::span<const std::uint8_t> block) {
    const unsigned vendor = unsigned{block[8]} << 8 | block[9];
    std::string code;
    for (const unsigned shift : {10u, 5u, 0u}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        code += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    return code;
}

std::string fallbackName(std::span<const std::uint8_t> block) {
    std::array<char, 8> product{};
    std::snprintf(product.data(), product.size(), " %04X", unsigned{block[10]} | unsigned{block[11]} << 8);
    return vendorLetters(block) + product.data();
}

// Vendor, product, serial number, week and year, then the serial and name descriptors that lie
// wholly within `block`.
std::vector<std::uint8_t> identifyingFields(std::span<const std::uint8_t> block) {
    std::vector<std::uint8_t> identity(block.begin() + 8, block.begin() + 18);
    for (const std::size_t offset : descriptorOffsets) {
        if (offset + 18 > block.size()) {
            break;
        }
        for (const std::uint8_t tag : {serialTag, nameTag}) {
            if (isDisplayDescriptor(block, offset, tag)) {
                identity.insert(identity.end(), block.begin() + static_cast<std::ptrdiff_t>(offset) + 3,
                                block.begin() + static_cast<std::ptrdiff_t>(offset) + 18);
            }
        }
    }
    return identity;
}

std::string monitorName(std::span<const std::uint8_t> edid) {
    const auto block = edid.first(std::min(edid.size(), baseBlockSize));
    std::string name =
        nameDescriptors(block, descriptorOffsets.front(), std::min(block.size(), baseBlockSize - 2));
    if (name.empty() && edid.size() >= baseBlockSize) {
        name = extensionName(edid);
    }
    if (name.empty()) {
        name = fallbackName(block);
    }
    return validUtf8(name);
}

bool headerHolds(std::span<const std::uint8_t> edid) {
    return edid.size() >= header.size() && std::equal(header.begin(), header.end(), edid.begin());
}

} // namespace

std::optional<EdidIdentity> identifyEdid(std::span<const std::uint8_t> edid) {
    if (edid.size() < baseBlockSize || !headerHolds(edid)) {
        return std::nullopt;
    }
    const auto block = edid.first(baseBlockSize);
    unsigned sum = 0;
    for (const std::uint8_t byte : block) {
        sum += byte;
    }
    if (sum % 256 != 0) {
        return std::nullopt;
    }
    return EdidIdentity{nameBasedUuid(idNamespace, identifyingFields(block)), monitorName(edid), false};
}

EdidIdentity identifyConnectedMonitor(std::span<const std::uint8_t> edid, std::string_view connector) {
    if (auto intact = identifyEdid(edid)) {
        return *std::move(intact);
    }
    constexpr std::size_t identifyingEnd = 18;
    const auto block = edid.first(std::min(edid.size(), baseBlockSize));
    // A vendor code that did not come through whole says the rest is garbled too.
    if (headerHolds(block) && block.size() >= identifyingEnd &&
        vendorLetters(block).find('?') == std::string::npos) {
        return {nameBasedUuid(idNamespace, identifyingFields(block)), monitorName(edid), true};
    }
    // Nothing of the EDID to go by. The prefix keeps these ids apart from any made of EDID fields.
    const std::string key = "connector/" + std::string(connector);
    const auto dash = connector.find('-');
    const std::string_view shown = connector.starts_with("card") && dash != std::string_view::npos
                                       ? connector.substr(dash + 1)
                                       : connector;
    return {
        nameBasedUuid(idNamespace, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())),
        validUtf8(std::string(shown)), true};
}

// Hashes the id, a slash and the connector name, as in "<id>/card0-DP-1", so a monitor moved to
// another connector gets a different id.
std::string connectorBoundId(std::string_view identityId, std::string_view connector) {
    std::vector<std::uint8_t> name(identityId.begin(), identityId.end());
    name.push_back('/');
    name.insert(name.end(), connector.begin(), connector.end());
    return nameBasedUuid(idNamespace, name);
}

} // namespace lightwren

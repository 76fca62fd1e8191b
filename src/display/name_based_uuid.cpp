/*
 * Makes repeatable UUIDs from bytes: a namespace and a name are hashed with SHA-1, and the first
 * 16 digest bytes get version and variant bits before being written as text. Sha1 takes its input
 * in pieces through update, compressing each full 64-byte block, and finish pads and closes the
 * hash. The same input gives the same id, so changes to the order or content of what is hashed
 * change existing ids.
 */
#include "display/name_based_uuid.h"

#include "platform/json_text.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace lightwren {
namespace {

class Sha1 {
public:
    void update(std::span<const std::uint8_t> data) {
        for (const std::uint8_t byte : data) {
            block_[blockUsed_++] = byte;
            if (blockUsed_ == block_.size()) {
                compress();
                blockUsed_ = 0;
            }
        }
        length_ += data.size();
    }

    Sha1Digest finish() {
        // Taken before padding, because update also adds the padding bytes to length_. As finish
        // alters the state, an object serves for one hash only.
        const std::uint64_t bits = length_ * 8;
        const std::uint8_t marker = 0x80;
        update({&marker, 1});
        const std::uint8_t zero = 0;
        // Leaves exactly 8 bytes for the length. After 3 bytes of input and the marker, 52 zeros
        // follow; after 60 bytes, 3 zeros complete the block and 56 more fill the next.
        while (blockUsed_ != 56) {
            update({&zero, 1});
        }
        std::array<std::uint8_t, 8> lengthBytes{};
        for (std::size_t i = 0; i < 8; ++i) {
            lengthBytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        }
        update(lengthBytes);
        Sha1Digest digest{};
        for (std::size_t i = 0; i < 20; ++i) {
            // Words are written highest byte first: digest byte 5 is state_[1] shifted right by
            // 16.
            digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
        }
        return digest;
    }

private:
    void compress() {
        std::array<std::uint32_t, 80> w{};
        for (std::size_t i = 0; i < 16; ++i) {
            w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
                   std::uint32_t{block_[4 * i + 2]} << 8 | std::uint32_t{block_[4 * i + 3]};
        }
        for (std::size_t i = 16; i < 80; ++i) {
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
        for (std::size_t i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        // Added to the old state rather than replacing it, so each block's result depends on all
        // blocks before it.
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
    }

    std::array<std::uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0;
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    Sha1 hash;
    hash.update(data);
    return hash.finish();
}

std::string nameBasedUuid(const std::array<std::uint8_t, 16>& nameSpace, std::span<const std::uint8_t> name) {
    Sha1 hash;
    hash.update(nameSpace);
    hash.update(name);
    const Sha1Digest digest = hash.finish();
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    // The upper four bits become version 5 and the rest stay: 0xA7 turns into 0x57. In byte 8 the
    // top two bits become 10, so 0xFF turns into 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return json_text::uuidText(bytes);
}

// Checks the shape only: either letter case passes, and so do any version and variant digits.
bool isUuidText(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPlace ? text[i] != '-' : !isHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace lightwren

/*
 * Decodes UTF-8 one sequence at a time and rebuilds text from the well-formed ones. The decoder
 * gives a length of at least one for good and bad input alike, so the rebuilding loop moves
 * forward on every pass.
 */
#include "platform/utf8_text.h"

#include <cstdint>

namespace lightwren {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

} // namespace

// Unicode 15, table 3-7, with the "maximal subpart" practice for ill-formed sequences.
Utf8Sequence utf8SequenceAt(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = at(i);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F a
        // surrogate. Only the second byte's range narrows.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t min = k == 1 ? low : 0x80;
        const std::uint8_t max = k == 1 ? high : 0xBF;
        if (i + k >= bytes.size() || at(i + k) < min || at(i + k) > max) {
            // The byte that did not fit is not consumed: E2 82 41 gives length 2 here, and the
            // next call starts at 41.
            return {std::nullopt, k};
        }
        value = value << 6 | (at(i + k) & 0x3F);
    }
    return {value, length};
}

std::string validUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence sequence = utf8SequenceAt(bytes, i);
        if (sequence.codePoint) {
            text.append(bytes.substr(i, sequence.length));
        } else {
            text += replacement;
        }
        i += sequence.length;
    }
    return text;
}

} // namespace lightwren

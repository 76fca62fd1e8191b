#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lightwren {

// Device names arrive as raw driver or EDID bytes (a V4L2 card name is cut at 31 bytes, which can
// split a character). Every ill-formed sequence becomes U+FFFD so no JSON writer can fail on it.
std::string validUtf8(std::string_view bytes);

// The character that starts at byte `i` of `bytes` (i < size): its code point and length, or, for an
// ill-formed sequence, no code point and the length of its maximal subpart.
struct Utf8Sequence {
    std::optional<char32_t> codePoint;
    std::size_t length = 1;
};
Utf8Sequence utf8SequenceAt(std::string_view bytes, std::size_t i);

} // namespace lightwren

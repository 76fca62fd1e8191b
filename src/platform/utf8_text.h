#pragma once

#include <string>
#include <string_view>

namespace lightwren {

// Device names arrive as raw driver or EDID bytes (a V4L2 card name is cut at 31 bytes, which can
// split a character). Every ill-formed sequence becomes U+FFFD so no JSON writer can fail on it.
std::string validUtf8(std::string_view bytes);

} // namespace lightwren

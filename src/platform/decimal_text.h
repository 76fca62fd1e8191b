#pragma once

#include <optional>
#include <string_view>

namespace lightwren {

// Whole-text C-locale floating point parse: no blanks, no trailing characters.
// Values beyond the range of a double give nothing.
std::optional<double> parseCLocaleDouble(std::string_view text);

} // namespace lightwren

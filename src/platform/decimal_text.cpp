#include "platform/decimal_text.h"

#include <charconv>

namespace lightwren {

std::optional<double> parseCLocaleDouble(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars is locale-independent; it refuses a leading '+', which strtod in the C locale accepts.
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

} // namespace lightwren

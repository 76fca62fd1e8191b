#include "display/display_control.h"

#include "display/brightness_tool.h"
#include "display/name_based_uuid.h"
#include "luma/probe_error.h"
#include "platform/child_process.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lightwren::DisplayControl {
namespace {

constexpr const char* installMessage = "Install ddcutil to control an external monitor.";
constexpr const char* rangeMessage = "Display brightness must be between 0% and 100%.";
constexpr const char* incompleteMessage = "The monitor did not complete the brightness command.";
constexpr const char* unreadableMessage = "Could not read this display's brightness. Check that DDC/CI is on in "
                                          "the monitor's menu.";
constexpr const char* rejectedMessage = "The display did not accept the requested brightness.";
// Far beyond any honest answer; a flooding tool cannot grow this process.
constexpr std::size_t outputLimit = 1024 * 1024;
constexpr int lowerPriority = 5;

// A UTF-8 code point: its value and length, or nothing when the bytes are not a valid sequence.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};

std::optional<CodePoint> decodeAt(std::string_view text, std::size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (position + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = value << 6 | (next & 0x3F);
    }
    return CodePoint{value, length};
}

// White space and line breaks as Unicode classes them (Z categories, tab to carriage return, NEL).
bool isSpaceOrBreak(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trimSpaceAndBreaks(std::string_view text) {
    while (!text.empty()) {
        const auto first = decodeAt(text, 0);
        if (!first || !isSpaceOrBreak(first->value)) {
            break;
        }
        text.remove_prefix(first->length);
    }
    while (!text.empty()) {
        std::optional<CodePoint> last;
        for (std::size_t length = 1; length <= 4 && length <= text.size() && !last; ++length) {
            const auto candidate = decodeAt(text, text.size() - length);
            if (candidate && candidate->length == length) {
                last = candidate;
            }
        }
        if (!last || !isSpaceOrBreak(last->value)) {
            break;
        }
        text.remove_suffix(last->length);
    }
    return text;
}

std::optional<double> parseFraction(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (!(value >= 0 && value <= 1)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string targetText(double value) {
    std::array<char, 64> buffer{};
    const auto format =
        value != 0 && std::fabs(value) < 1e-4 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    std::string text(buffer.data(), error == std::errc{} ? end : buffer.data());
    if (format == std::chars_format::fixed && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

double parseBrightness(std::string_view output) {
    const auto value = parseFraction(trimSpaceAndBreaks(output));
    if (!value) {
        throw ProbeError(unreadableMessage);
    }
    return *value;
}

double brightness(const DisplayChoice& display, std::optional<double> set) {
    const auto tool = installedBrightnessTool();
    if (!tool || !isUuidText(display.id)) {
        throw ProbeError(installMessage);
    }
    ChildRequest request;
    request.executable = *tool;
    if (set) {
        if (!std::isfinite(*set) || *set < 0 || *set > 1) {
            throw ProbeError(rangeMessage);
        }
        request.arguments = {"set", "get", "-UUID=" + display.id, "-brightness=" + targetText(*set)};
    } else {
        request.arguments = {"get", "-UUID=" + display.id, "-brightness"};
    }
    request.mergeStandardError = true;
    request.niceIncrement = lowerPriority;
    request.timeoutSeconds = toolTimeoutSeconds;
    request.maxOutputBytes = outputLimit;

    // A launch failure is the system's own error and passes through unchanged.
    const ChildResult result = runChild(request);
    if (result.timedOut || result.exitStatus != 0) {
        throw ProbeError(incompleteMessage);
    }
    const double reported = parseBrightness(result.output);
    if (set && std::fabs(reported - *set) > acceptedDeviation) {
        throw ProbeError(rejectedMessage);
    }
    return reported;
}

} // namespace lightwren::DisplayControl

/*
 * Reads or sets one monitor's brightness by passing a request to the shared helper and turning its
 * answer into a fraction or a thrown Error with text for the user. Tool, id and target are checked
 * first, so bad input never becomes a request. A set must also satisfy takes, which allows for
 * monitors with coarse scales. parseBrightness and targetText convert between text and fractions
 * and touch no monitor.
 */
#include "display/display_control.h"

#include "display/brightness_helper.h"
#include "display/brightness_tool.h"
#include "display/name_based_uuid.h"
#include "platform/error.h"
#include "platform/utf8_text.h"

#include <algorithm>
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
constexpr const char* unreadableMessage =
    "Could not read this display's brightness. Check that DDC/CI is on in "
    "the monitor's menu.";

// White space and line breaks as Unicode classes them (Z categories, tab to carriage return, NEL).
bool isSpaceOrBreak(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Ill-formed bytes are not white space, so they stay and the text fails to parse.
std::string_view trimSpaceAndBreaks(std::string_view text) {
    // These start values are crossed on purpose: text with nothing but white space never moves
    // them, so begin stays at or past end and the result is empty.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        if (!sequence.codePoint || !isSpaceOrBreak(*sequence.codePoint)) {
            begin = std::min(begin, i);
            end = i + sequence.length;
        }
        i += sequence.length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::optional<double> parseFraction(std::string_view text) {
    // from_chars accepts a minus but no plus, so one plus is removed here. The second test stops
    // "+-0", which would otherwise parse as negative zero and pass the range check.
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
    // Written as a negation so that NaN, which from_chars can read from "nan", fails too.
    if (!(value >= 0 && value <= 1)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool takes(double target, double reported) {
    if (std::fabs(reported - target) <= acceptedDeviation) {
        return true;
    }
    // Tries each coarse scale in turn. A target of 0.54 on 10 steps rounds to 5, so a report of
    // 0.5 counts as taken although it is 0.04 away. The tiny tolerance only absorbs floating-point
    // error.
    for (int steps = 10; steps <= 32; ++steps) {
        const double nearest = static_cast<double>(std::lround(target * steps)) / steps;
        if (std::fabs(reported - nearest) < 1e-9) {
            return true;
        }
    }
    return false;
}

std::string targetText(double value) {
    std::array<char, 64> buffer{};
    // Zero is kept out of the exponent form, so it prints as "0.0"; 0.00005 prints as "5e-05".
    // Without a precision argument, to_chars picks the shortest digits that read back the same.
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
        throw Error(unreadableMessage);
    }
    return *value;
}

double brightness(const DisplayChoice& display, std::optional<double> set) {
    return brightnessWithin(display, set, requestLimitSeconds);
}

namespace {

// The helper's reason as the window shows it: its own words, starting a sentence.
std::string helperReason(std::string text) {
    if (text.empty()) {
        return incompleteMessage;
    }
    // Only an ASCII letter is raised, so the first byte of a multi-byte character is left intact.
    if (text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return validUtf8(text);
}

} // namespace

double brightnessWithin(const DisplayChoice& display, std::optional<double> set, double timeoutSeconds) {
    const auto tool = installedBrightnessTool();
    if (!tool || !isUuidText(display.id)) {
        throw Error(installMessage);
    }
    // NaN is neither below 0 nor above 1, so isfinite has to catch it.
    if (set && (!std::isfinite(*set) || *set < 0 || *set > 1)) {
        throw Error(rangeMessage);
    }
    if (BrightnessHelper* helper = BrightnessHelper::shared()) {
        const auto limit = std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
        const auto answer = helper->request(display.id, set, limit);
        if (!answer.brightness) {
            throw Error(helperReason(answer.error));
        }
        // A set answers with the value written; the next read confirms what the monitor took.
        if (set && !takes(*set, *answer.brightness)) {
            throw Error(rejectedMessage);
        }
        return *answer.brightness;
    }
    throw Error(installMessage);
}

} // namespace lightwren::DisplayControl

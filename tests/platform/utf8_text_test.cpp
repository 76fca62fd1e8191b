/*
 * Feeds well-formed and broken byte strings to validUtf8 and utf8SequenceAt. Bad bytes are
 * replaced by U+FFFD, written EF BF BD, once for each ill-formed part and not once per string. The
 * first suite compares whole strings; the second looks at the single decoding step, whose lengths
 * explain how many replacements appear.
 */
#include "platform/json_text.h"
#include "platform/utf8_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {
namespace {

struct Utf8Case {
    const char* name;
    // A std::string carries its length, which the case with a NUL inside needs; a plain literal
    // would end at that byte.
    std::string bytes;
    std::string expected;
};

class ValidUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8, ReplacesOnlyIllFormedBytes) {
    const auto& c = GetParam();
    EXPECT_EQ(validUtf8(c.bytes), c.expected);
    // Whatever came in, the result is text a JSON writer accepts.
    EXPECT_NO_THROW((void)Json(validUtf8(c.bytes)).dump());
}

// The name field becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Names, ValidUtf8,
    ::testing::Values(Utf8Case{"Ascii", "Desk Camera", "Desk Camera"},
                      Utf8Case{"WellFormedMultibyte", "Kamera \xC3\xA9\xE2\x80\x93\xF0\x9F\x93\xB7",
                               "Kamera \xC3\xA9\xE2\x80\x93\xF0\x9F\x93\xB7"},
                      // A card name cut inside "–" by the driver's 31-byte field.
                      Utf8Case{"CutInsideCharacter", "HD Webcam \xE2\x80", "HD Webcam \xEF\xBF\xBD"},
                      Utf8Case{"LoneContinuation", "a\x80z", "a\xEF\xBF\xBDz"},
                      Utf8Case{"OverlongSlash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80",
                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{"Latin1Byte", "Cam\xE9ra", "Cam\xEF\xBF\xBDra"},
                      Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::string("a\0b", 3)},
                      Utf8Case{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a code point, length tells how many bytes form one bad part. E2 80 could begin a real
// character, so the pair counts as 2. ED cannot be followed by A0, so ED A0 80 gives 1 at its
// first byte, and the whole string ends up with three replacements.
TEST(Utf8SequenceAt, DecodesCodePointsAndMeasuresIllFormedSubparts) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> codePoint;
        std::size_t length;
    };
    const std::vector<Case> cases{
        {"A", U'A', 1},
        {"\xC2\x85", U'\u0085', 2},
        {"\xE3\x80\x80", U'\u3000', 3},
        {"\xF0\x9F\x93\xB7", U'\U0001F4F7', 4},
        {"\xE2\x80", std::nullopt, 2},     // cut short
        {"\xC0\xA0", std::nullopt, 1},     // overlong space
        {"\xED\xA0\x80", std::nullopt, 1}, // surrogate
        {"\x80", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the raw bytes, which keeps the trace readable for ill-formed
        // input.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Utf8Sequence sequence = utf8SequenceAt(c.bytes, 0);
        EXPECT_EQ(sequence.codePoint, c.codePoint);
        EXPECT_EQ(sequence.length, c.length);
    }
}

} // namespace
} // namespace lightwren

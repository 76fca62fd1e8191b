/*
 * Checks the text that reports are made of: key order and layout, refusal of numbers JSON cannot
 * hold, decimals that keep a fraction, and the shape of timestamps and UUIDs. Values go in as Json
 * or double and are compared as strings, whole where the text is fixed and by position or pattern
 * where it is not. The helpers are called independently of each other.
 */
#include "platform/error.h"
#include "platform/json_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <regex>

namespace lightwren {
namespace {

TEST(JsonTextTest, SerializesWithSortedKeysAtEveryLevel) {
    Json value = Json::object();
    value["zeta"] = 1;
    // Keys are added in reverse order at each level, so output in insertion order would fail.
    value["alpha"] =
        Json::object({{"y", 2}, {"b", Json::array({Json::object({{"seconds", 0.5}, {"luma", 0.25}})})}});
    const std::string text = json_text::serialize(value);
    EXPECT_LT(text.find("\"alpha\""), text.find("\"zeta\""));
    EXPECT_LT(text.find("\"b\""), text.find("\"y\""));
    EXPECT_LT(text.find("\"luma\""), text.find("\"seconds\""));
    EXPECT_NE(text.find("\n  \"alpha\""), std::string::npos) << "pretty-printed";
}

TEST(JsonTextTest, RefusesANonFiniteNumberAtAnyDepth) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // The bad number sits in an object inside an array inside an object, so a check of
        // top-level members alone would miss it.
        Json nested = Json::object({{"outer", Json::array({1, Json::object({{"x", bad}})})}});
        try {
            json_text::serialize(nested);
            FAIL() << "serialized a non-finite number";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "Laporan mengandung metrik tidak valid dan tidak ditulis.");
        }
    }
}

TEST(JsonTextTest, ShortestDecimalAlwaysShowsAFraction) {
    EXPECT_EQ(json_text::shortestDecimal(30.0), "30.0");
    EXPECT_EQ(json_text::shortestDecimal(22.5), "22.5");
    EXPECT_EQ(json_text::shortestDecimal(0.1), "0.1");
    EXPECT_EQ(json_text::shortestDecimal(0.0), "0.0");
    EXPECT_EQ(json_text::shortestDecimal(1.0 / 3.0), "0.3333333333333333");
    // Shortest must not mean rounded: reading the text back has to give the same double.
    EXPECT_EQ(std::stod(json_text::shortestDecimal(0.7071067811865476)), 0.7071067811865476);
    // Text with an exponent gets no ".0" added.
    EXPECT_EQ(json_text::shortestDecimal(1e-7), "1e-07");
}

TEST(JsonTextTest, DoublesKeepTheirFractionInReports) {
    EXPECT_EQ(Json(30.0).dump(), "30.0");
    EXPECT_EQ(Json(0.1).dump(), "0.1");
}

TEST(JsonTextTest, TimestampIsUtcInternetDateTime) {
    EXPECT_TRUE(std::regex_match(json_text::iso8601Now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(JsonTextTest, RandomUuidIsUpperCaseVersion4AndNew) {
    // The fixed 4 is the version digit, and the 8, 9, A or B opening the fourth group marks the
    // variant.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string first = json_text::randomUuid();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, json_text::randomUuid());
}

} // namespace
} // namespace lightwren

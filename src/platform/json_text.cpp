/*
 * Produces the texts that go into reports. Serializing first walks the whole value for numbers
 * JSON cannot express; the other functions format decimals, the time and UUIDs, with randomUuid
 * leaving its layout to uuidText.
 */
#include "platform/json_text.h"

#include "platform/error.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <time.h>

namespace lightwren::json_text {

// Recurses through objects and arrays and stops at the first bad number. Integers, strings, null
// and empty containers pass.
bool allNumbersFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
        for (const auto& element : value) {
            if (!allNumbersFinite(element)) {
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

std::string serialize(const Json& value) {
    // Checked beforehand because dump would write NaN or infinity as null without an error.
    if (!allNumbersFinite(value)) {
        throw Error("Laporan mengandung metrik tidak valid dan tidak ditulis.");
    }
    // The strict handler makes dump throw on ill-formed UTF-8 instead of altering it.
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
}

std::string shortestDecimal(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), ec == std::errc{} ? end : buffer.data());
    // 30 comes out as "30" and gains ".0"; "1e-07" already has its "e". The "n" leaves "inf" and
    // "nan" as they are.
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string iso8601Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> buffer{};
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer.data();
}

std::string randomUuid() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    // Version 4 sits in the high half of this byte: 0xFF becomes 0x4F.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become the variant 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return uuidText(bytes);
}

std::string uuidText(const std::array<std::uint8_t, 16>& bytes) {
    std::array<char, 37> text{};
    std::snprintf(text.data(), text.size(),
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text.data();
}

} // namespace lightwren::json_text

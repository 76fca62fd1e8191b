/*
 * Converts readings to and from JSON and supplies the clock that stamps them. Reading in checks
 * the value's shape, then pulls members one by one through the json_members helpers, so the first
 * bad one throws and no half-filled reading gets out. Ids pass through a UUID check that also
 * fixes their case, so one id written two ways compares equal afterwards. Writing out checks
 * nothing and omits unset extras.
 */
#include "probe/light_reading.h"

#include "platform/error.h"
#include "probe/json_members.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace lightwren {
namespace {

// 2001-01-01 00:00:00 UTC on the Unix clock.
constexpr double referenceDateOffset = 978'307'200.0;

// Standard 8-4-4-4-12 hexadecimal text in either case, returned in upper case.
std::string uuidText(const Json& object, const char* name) {
    std::string value = json_members::text(object, name);
    bool valid = value.size() == 36;
    for (std::size_t i = 0; valid && i < value.size(); ++i) {
        // Dashes follow groups of 8, 4, 4 and 4 digits: 8, then 8+1+4 = 13, then 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for a negative char, which non-ASCII bytes can
        // be.
        valid = dash ? value[i] == '-' : std::isxdigit(static_cast<unsigned char>(value[i])) != 0;
    }
    if (!valid) {
        throw Error(std::string("JSON member \"") + name + "\" is not a UUID.");
    }
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return value;
}

} // namespace

Json toJson(const LightReading& reading) {
    Json json{
        {"id", reading.id},
        {"date", reading.date},
        {"luma", reading.luma},
        {"cpu", reading.cpu},
        {"peakMemory", reading.peakMemory},
        {"format", reading.format},
        {"width", reading.width},
        {"height", reading.height},
    };
    // An unset extra leaves no key at all, which reads back as an empty optional.
    if (reading.lumaMean) {
        json["lumaMean"] = *reading.lumaMean;
    }
    if (reading.exposureTime) {
        json["exposureTime"] = *reading.exposureTime;
    }
    if (reading.pixelFormat) {
        json["pixelFormat"] = *reading.pixelFormat;
    }
    return json;
}

LightReading lightReadingFromJson(const Json& value) {
    if (!value.is_object()) {
        throw Error("A reading must be a JSON object.");
    }
    using namespace json_members;
    LightReading reading;
    reading.id = uuidText(value, "id");
    reading.date = number(value, "date");
    reading.luma = number(value, "luma");
    reading.cpu = number(value, "cpu");
    reading.peakMemory = number(value, "peakMemory");
    reading.format = text(value, "format");
    reading.width = integer(value, "width");
    reading.height = integer(value, "height");
    reading.lumaMean = optionalNumber(value, "lumaMean");
    reading.exposureTime = optionalNumber(value, "exposureTime");
    reading.pixelFormat = optionalText(value, "pixelFormat");
    return reading;
}

double referenceDateNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Unix second 978307260 becomes 60. This is wall time, so setting the system clock can make it
    // jump or run backwards.
    return std::chrono::duration<double>(sinceEpoch).count() - referenceDateOffset;
}

} // namespace lightwren

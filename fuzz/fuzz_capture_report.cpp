// Worker output as the application reads it: any bytes must decode, be refused or fail cleanly.

#include "platform/error.h"
#include "probe/capture_report.h"
#include "probe/light_reading.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lightwren;
    const Json value = Json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    try {
        const CaptureReport report = CaptureReport::decode(value);
        const double wallSeconds = value.is_object() && value.contains("wall") && value["wall"].is_number()
                                       ? value["wall"].get<double>()
                                       : 2.5;
        const LightReading reading = report.reading(wallSeconds);
        // An accepted reading must survive its own JSON form.
        if (!(lightReadingFromJson(Json::parse(toJson(reading).dump())) == reading)) {
            __builtin_trap();
        }
    } catch (const Error&) {
    }
    try {
        lightReadingFromJson(value);
    } catch (const Error&) {
    }
    return 0;
}

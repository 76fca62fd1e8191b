// Whatever a target on the brightness tool's command line says: a fraction from 0 to 1 or a clean
// refusal.

#include "display/display_control.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const double value = lightwren::DisplayControl::parseBrightness(text);
        if (!(value >= 0 && value <= 1)) {
            std::abort();
        }
        // What the tool prints for it must read back as the same value.
        if (lightwren::DisplayControl::parseBrightness(lightwren::DisplayControl::targetText(value)) !=
            value) {
            std::abort();
        }
    } catch (const lightwren::Error&) {
    }
    return 0;
}

// Any file named by LIGHTWREN_CAMERAS must give cameras or an Error: nothing else may escape.

#include "platform/camera/synthetic/synthetic_description.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lightwren;
    Json description;
    try {
        description = Json::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Json::exception&) {
        return 0; // the loader turns this into its own Error
    }
    try {
        const auto parsed = camera::parseSyntheticDescription(description, "/descriptions");
        for (const auto& camera : parsed.cameras) {
            // What parses must keep the promises the devices rely on.
            if (camera.id.empty() || camera.formats.empty() || camera.activeFormat >= camera.formats.size()) {
                std::abort();
            }
            for (const auto& format : camera.formats) {
                if (format.width < 1 || format.height < 1 || format.ranges.empty()) {
                    std::abort();
                }
                for (const auto& range : format.ranges) {
                    if (!(range.minFps > 0) || range.maxFps < range.minFps) {
                        std::abort();
                    }
                }
            }
        }
    } catch (const Error&) {
    }
    return 0;
}

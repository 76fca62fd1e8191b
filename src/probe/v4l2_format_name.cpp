#include "probe/v4l2_format_name.h"

#include <array>
#include <utility>

namespace lightwren {

std::optional<std::string> v4l2FormatName(const std::string& measuredFormat) {
    // Video and full range share one V4L2 format; the range travels beside it in V4L2.
    static constexpr std::array<std::pair<const char*, const char*>, 3> names{{
        {"420v", "NV12"}, {"420f", "NV12"}, {"BGRA", "AR24"}, // bytes B, G, R, A in memory: V4L2's ABGR32
    }};
    for (const auto& [measured, v4l2] : names) {
        if (measuredFormat == measured) {
            return v4l2;
        }
    }
    return std::nullopt;
}

} // namespace lightwren

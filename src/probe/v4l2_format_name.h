#pragma once

#include <optional>
#include <string>

namespace lightwren {

// The V4L2 name ("NV12", "AR24") of a frame format the worker measures in ("420v", "BGRA"), for
// cameras whose backend names no format of its own; nullopt for a format with no V4L2 equal.
std::optional<std::string> v4l2FormatName(const std::string& measuredFormat);

} // namespace lightwren

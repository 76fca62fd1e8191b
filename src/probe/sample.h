#pragma once

#include "platform/json_text.h"

namespace lightwren {

// One luma sample: seconds since the collector's start (or the burst's), luma 0..1.
struct Sample {
    double seconds = 0;
    double luma = 0;

    bool operator==(const Sample&) const = default;
};

Json toJson(const Sample& sample);

} // namespace lightwren

#pragma once

#include "luma/options.h"
#include "platform/json_text.h"

namespace lightwren {

// Carries out one probe command and returns its report; throws ProbeError or a platform error.
Json run(const Options& options);

} // namespace lightwren

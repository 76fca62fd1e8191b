#pragma once

#include "platform/json_text.h"
#include "probe/options.h"

namespace lightwren {

// Carries out one probe command and returns its report; throws Error or a platform error.
Json run(const Options& options);

} // namespace lightwren

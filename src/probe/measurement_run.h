#pragma once

#include "probe/options.h"
#include "platform/json_text.h"

namespace lightwren {

// Carries out one probe command and returns its report; throws Error or a platform error.
Json run(const Options& options);

} // namespace lightwren

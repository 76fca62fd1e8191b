#pragma once

#include "platform/json_text.h"

#include <cstdio>
#include <optional>
#include <string>

namespace lightwren {

// Refuses, before any device is touched, a report path that exists already or whose folder is
// missing or cannot be written: the report would otherwise be lost after the whole run. Throws
// Error with the refusal's text.
void refuseUnusableOutput(const std::string& path);

// The fixed notes of a single-session report, in order.
Json singleSessionLimits();

// Adds "lifetimeCPUSeconds", checks and writes the report; returns the exit status to end with.
// Without an output path the report and one newline go to `out`; a path is created exclusively.
int writeReport(Json report, const std::optional<std::string>& output, int code, std::FILE* out,
                std::FILE* err);

// writeReport to the process's streams, then ends the process with its status.
[[noreturn]] void finish(Json report, const std::optional<std::string>& output, int code);

} // namespace lightwren

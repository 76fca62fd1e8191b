#pragma once

#include "platform/json_text.h"
#include "probe/light_reading.h"

#include <optional>
#include <string>
#include <vector>

namespace lightwren {

// The exported readings file: camera name, interval, the limits of the figures and the readings.
Json readingsExportDocument(const std::string& cameraName, int intervalSeconds,
                            const std::vector<LightReading>& readings);

// Writes the file atomically, replacing one that exists. The failure's description names the path,
// so the user sees where it could not be written; nothing on success.
std::optional<std::string> writeExportFile(const std::string& path, const std::string& bytes);

// "Lightwren-2025-03-04T10-20-30Z.json" for a time in seconds since 2001-01-01 UTC.
std::string suggestedExportName(double secondsSinceReferenceDate);
// A reading's date as ISO 8601 local time with its UTC offset, to the millisecond.
std::string localIsoTime(double secondsSinceReferenceDate);

} // namespace lightwren

#pragma once

#include <QString>
#include <optional>

namespace lightwren {

// Texts the pages show for numbers and times. Numbers never follow the user's locale (the design
// fixes a full stop as the decimal separator); times of day do.

inline const QString missingValueText = QStringLiteral("—");

// A fraction 0..1 as a whole percent number without the sign, halves away from zero: 0.375 -> "38".
QString percentNumber(std::optional<double> fraction);
// A value already in percent, rounded the same way and followed by "%": 62.5 -> "63%".
QString roundedPercentText(std::optional<double> percent);
// A value in percent truncated toward zero and followed by "%": 54.9 -> "54%".
QString truncatedPercentText(double percent);

// Readings table cells.
QString imageCell(double luma);                                   // "42.0%"
QString cpuCell(double cpuPercent);                               // "3.3%"
QString memoryCell(double mebibytes);                             // "42 MB"
QString formatCell(int width, int height, const QString& format); // "1280×720 420v"

// A reading date (seconds since 2001-01-01 UTC) as a local time of day in the user's locale.
QString timeOfDay(double secondsSinceReferenceDate);

} // namespace lightwren

/*
 * Turns a list of light readings into a JSON document, suggests a file name and writes finished
 * bytes to disk. The steps are independent: the caller serialises the document and passes the text
 * to `writeExportFile`. Times arrive in seconds since the reference date, and
 * `referenceDateOffset` shifts them to the Unix epoch before formatting.
 */
#include "studio/readings_export.h"

#include "studio/studio_clock.h"

#include <QDateTime>
#include <QSaveFile>
#include <QString>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lightwren {

namespace {

constexpr const char* limitsText =
    "Relative image brightness, not lux. Worker CPU includes setup and teardown; memory is worker peak "
    "RSS. UI and system camera services are excluded. Auto brightness may control all connected external "
    "displays through DDC/CI.";

} // namespace

// Rounding keeps floating-point error from losing a millisecond: 1999.9999 becomes 2000, where a
// cast would give 1999.
std::string localIsoTime(double secondsSinceReferenceDate) {
    const auto milliseconds =
        static_cast<qint64>(std::llround((secondsSinceReferenceDate + referenceDateOffset) * 1000.0));
    // The offset is the one in force at that moment, so summer and winter readings can carry
    // different ones.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds);
    // A fixed offset, so the text carries it ("+07:00") whatever the time zone.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

Json readingsExportDocument(const std::string& cameraName, int intervalSeconds,
                            const std::vector<LightReading>& readings) {
    Json list = Json::array();
    for (const auto& reading : readings) {
        Json item = toJson(reading);
        // `date` stays for files already written; this is the same moment as people and tools read it.
        item["localTime"] = localIsoTime(reading.date);
        list.push_back(std::move(item));
    }
    return Json{{"camera", cameraName},
                {"intervalSeconds", intervalSeconds},
                {"limits", limitsText},
                {"readings", std::move(list)}};
}

std::optional<std::string> writeExportFile(const std::string& path, const std::string& bytes) {
    QSaveFile file(QString::fromStdString(path));
    // The order matters: `commit` replaces the target only after a complete write. If an earlier
    // step fails it is never reached, and an existing file keeps its contents.
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
        file.commit();
    if (written) {
        return std::nullopt;
    }
    return path + ": " + file.errorString().toStdString();
}

std::string suggestedExportName(double secondsSinceReferenceDate) {
    const auto unixSeconds =
        static_cast<std::time_t>(std::floor(secondsSinceReferenceDate + referenceDateOffset));
    std::tm utc{};
    gmtime_r(&unixSeconds, &utc);
    char text[64];
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 125 and 2 print as 2025-03. Hyphens
    // replace the time's colons, which some file systems reject.
    std::snprintf(text, sizeof text, "Lightwren-%04d-%02d-%02dT%02d-%02d-%02dZ.json", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

} // namespace lightwren

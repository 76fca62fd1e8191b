#include "desktop/header_rules.h"

#include <cmath>

namespace lightwren::header_rules {

namespace {
const QString overview = QStringLiteral("Overview");
const QString readings = QStringLiteral("Readings");
const QString preferences = QStringLiteral("Preferences");
} // namespace

QString pageContent(const QString& page) {
    if (page == readings || page == preferences) {
        return page;
    }
    return overview;
}

QString title(const QString& page) {
    return page == overview ? QStringLiteral("Light, at a glance.") : page;
}

QString subtitle(const QString& page) {
    if (page == readings) {
        return QStringLiteral("Your current session, one small measurement at a time.");
    }
    if (page == preferences) {
        return QStringLiteral("A quieter rhythm for your workspace.");
    }
    return QStringLiteral("Get to know the light around your desk.");
}

bool bannerButtonShown(const QString& cameraPermission) {
    return cameraPermission == QStringLiteral("denied") || cameraPermission == QStringLiteral("restricted");
}

bool sessionToggleEnabled(bool running, bool stopping, bool canStart) {
    return !stopping && (running || canStart);
}

QString sessionToggleSymbol(bool running) {
    return running ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
}

QString namedSessionAction(const QString& sessionActionLabel, bool running, bool stopping, bool autoBrightness) {
    if (!running || stopping) {
        return sessionActionLabel;
    }
    return autoBrightness ? QStringLiteral("Stop Auto Brightness") : QStringLiteral("Stop Sensor Test");
}

bool bannerIsNotice(const QString& message) {
    return message.startsWith(QStringLiteral("Restored the brightness of ")) &&
           message.endsWith(QStringLiteral(" after an unexpected stop."));
}

std::optional<QString> brightnessLine(std::optional<double> latestLuma) {
    if (!latestLuma || !std::isfinite(*latestLuma)) {
        return std::nullopt;
    }
    // 0.29 * 100 is 28.999999999999996 in binary; a hair of tolerance keeps it 29 without rounding.
    const auto percent = static_cast<long long>(std::trunc(*latestLuma * 100.0 + 1e-9));
    return QStringLiteral("Image brightness: %1%").arg(percent);
}

} // namespace lightwren::header_rules

/*
 * Maps page ids and session values to the window's wording, symbols and enabled flags. The
 * functions keep no state and depend on their arguments and the installed translation. Page
 * functions test for readings and preferences and let the rest, an empty id included, fall through
 * to the overview.
 */
#include "desktop/header_rules.h"

#include <QCoreApplication>
#include <cmath>

namespace lightwren::header_rules {

namespace {
const QString overview = QStringLiteral("overview");
const QString readings = QStringLiteral("readings");
const QString preferences = QStringLiteral("preferences");
} // namespace

QString pageName(const QString& page) {
    if (page == readings) {
        return QCoreApplication::translate("HeaderRules", "Readings");
    }
    if (page == preferences) {
        return QCoreApplication::translate("HeaderRules", "Preferences");
    }
    return QCoreApplication::translate("HeaderRules", "Overview");
}

// Returns one of the three known ids whatever comes in: "readings" stays as it is, while an empty
// or misspelt id becomes "overview".
QString pageContent(const QString& page) {
    if (page == readings || page == preferences) {
        return page;
    }
    return overview;
}

// Two pages reuse their sidebar name as the title; the overview has a phrase of its own, so its
// title differs from pageName().
QString title(const QString& page) {
    return page == readings || page == preferences
               ? pageName(page)
               : QCoreApplication::translate("HeaderRules", "Light, at a glance.");
}

QString subtitle(const QString& page) {
    if (page == readings) {
        return QCoreApplication::translate("HeaderRules",
                                           "Your current session, one small measurement at a time.");
    }
    if (page == preferences) {
        return QCoreApplication::translate("HeaderRules", "A quieter rhythm for your workspace.");
    }
    return QCoreApplication::translate("HeaderRules", "Get to know the light around your desk.");
}

bool bannerButtonShown(const QString& cameraPermission) {
    return cameraPermission == QStringLiteral("denied") || cameraPermission == QStringLiteral("restricted");
}

// A running session can be stopped even when canStart is false, as with (true, false, false),
// which gives true. With stopping set the result is false whatever the other two say.
bool sessionToggleEnabled(bool running, bool stopping, bool canStart) {
    return !stopping && (running || canStart);
}

QString sessionToggleSymbol(bool running) {
    return running ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
}

QString namedSessionAction(const QString& sessionActionLabel, bool running, bool stopping,
                           bool autoBrightness) {
    // Only a session that runs and is not yet stopping gets a specific name; otherwise the
    // caller's label is returned unchanged.
    if (!running || stopping) {
        return sessionActionLabel;
    }
    return autoBrightness ? QCoreApplication::translate("HeaderRules", "Stop Auto Brightness")
                          : QCoreApplication::translate("HeaderRules", "Stop Sensor Test");
}

std::optional<QString> brightnessLine(std::optional<double> latestLuma) {
    // NaN and infinity are refused here because converting them to an integer below would be
    // undefined.
    if (!latestLuma || !std::isfinite(*latestLuma)) {
        return std::nullopt;
    }
    // 0.29 * 100 is 28.999999999999996 in binary; a hair of tolerance keeps it 29 without rounding.
    const auto percent = static_cast<long long>(std::trunc(*latestLuma * 100.0 + 1e-9));
    // The value is not clamped: 0.427 gives 42 and 1.2 would give 120. Only %1 is a placeholder;
    // the last percent sign is printed.
    return QCoreApplication::translate("HeaderRules", "Image brightness: %1%").arg(percent);
}

} // namespace lightwren::header_rules

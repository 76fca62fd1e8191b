#pragma once

#include <QString>
#include <optional>

// The window's derived texts and enabled rules as plain functions of model values, so each can be
// checked by a table without a window.
namespace lightwren::header_rules {

// The page ids are "overview", "readings" and "preferences"; anything else shows the overview.
// The id of the page content to show.
QString pageContent(const QString& page);
// The page's name in the sidebar and the window title.
QString pageName(const QString& page);
QString title(const QString& page);
QString subtitle(const QString& page);
bool bannerButtonShown(const QString& cameraPermission);
// Disabled while stopping; otherwise enabled while running, else exactly when a session can start.
bool sessionToggleEnabled(bool running, bool stopping, bool canStart);
QString sessionToggleSymbol(bool running);
// The session action where it stands alone (the tray): a running session's stop names what it stops.
QString namedSessionAction(const QString& sessionActionLabel, bool running, bool stopping,
                           bool autoBrightness);
// "Image brightness: 42%" for a luma of 0.427 (truncated, never rounded); nothing without a reading.
std::optional<QString> brightnessLine(std::optional<double> latestLuma);

} // namespace lightwren::header_rules

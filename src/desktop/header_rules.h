#pragma once

#include <QString>
#include <optional>

// The window's derived texts and enabled rules as plain functions of model values, so each can be
// checked by a table without a window.
namespace lightwren::header_rules {

// The identifier of the page content to show: "Overview", "Readings" or "Preferences".
QString pageContent(const QString& page);
QString title(const QString& page);
QString subtitle(const QString& page);
bool bannerButtonShown(const QString& cameraPermission);
// A message that reports something done for the user (monitors restored after an unexpected stop)
// rather than something wrong: the banner shows it as information and the status pill stays plain.
bool bannerIsNotice(const QString& message);
// Disabled while stopping; otherwise enabled while running, else exactly when a session can start.
bool sessionToggleEnabled(bool running, bool stopping, bool canStart);
QString sessionToggleSymbol(bool running);
// The session action where it stands alone (the tray): a running session's stop names what it stops.
QString namedSessionAction(const QString& sessionActionLabel, bool running, bool stopping, bool autoBrightness);
// "Image brightness: 42%" for a luma of 0.427 (truncated, never rounded); nothing without a reading.
std::optional<QString> brightnessLine(std::optional<double> latestLuma);

} // namespace lightwren::header_rules

#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QQuickWindow;

namespace lightwren {

class StudioModel;

// The unattended self-checks plug in here: each registers the flag that starts it ("--ui-smoke",
// "--display-smoke"); the shell calls startSelfChecks each time the window's content comes on
// screen, with the process's arguments untouched.
using SelfCheckStart =
    std::function<void(StudioModel& model, QQuickWindow& window, const QStringList& arguments)>;

// An empty start removes the flag's check.
void registerSelfCheck(const QString& flag, SelfCheckStart start);
// Starts, in the order "--ui-smoke" then "--display-smoke", each registered check whose flag is among
// the arguments (in any position).
void startSelfChecks(StudioModel& model, QQuickWindow& window, const QStringList& arguments);

} // namespace lightwren

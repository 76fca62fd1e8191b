/*
 * Keeps a map from command line flag to start function and runs the ones asked for. Nothing is
 * remembered between calls, so each call starts the checks again.
 */
#include "desktop/self_check_hooks.h"

#include <map>

namespace lightwren {

namespace {

// A function-local static is built on first use, so registering from another file's static
// initialiser works.
std::map<QString, SelfCheckStart>& registry() {
    static std::map<QString, SelfCheckStart> checks;
    return checks;
}

} // namespace

void registerSelfCheck(const QString& flag, SelfCheckStart start) {
    if (start) {
        registry()[flag] = std::move(start);
    } else {
        registry().erase(flag);
    }
}

void startSelfChecks(StudioModel& model, QQuickWindow& window, const QStringList& arguments) {
    for (const auto* flag : {"--ui-smoke", "--display-smoke"}) {
        const QString name = QString::fromLatin1(flag);
        if (!arguments.contains(name)) {
            continue;
        }
        const auto found = registry().find(name);
        if (found == registry().end()) {
            qWarning("%s was given, but this build has no such self-check.", flag);
            continue;
        }
        found->second(model, window, arguments);
    }
}

} // namespace lightwren

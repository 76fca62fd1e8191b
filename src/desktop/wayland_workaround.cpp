/*
 * Decides from the Qt version and three environment variables whether to switch the input method
 * off, and sets QT_IM_MODULE for this process if so.
 */
#include "desktop/wayland_workaround.h"

#include <QtGlobal>
#include <cstdlib>

namespace lightwren {

bool needsNoInputMethod(const std::function<QString(const char*)>& env, int qtVersion) {
    if (qtVersion >= QT_VERSION_CHECK(6, 5, 0) || !env("QT_IM_MODULE").isEmpty()) {
        return false;
    }
    const QString platform = env("QT_QPA_PLATFORM");
    if (platform.startsWith(QStringLiteral("wayland"))) {
        return true;
    }
    // With no platform named, WAYLAND_DISPLAY decides; "xcb" gives false even beside it.
    return platform.isEmpty() && !env("WAYLAND_DISPLAY").isEmpty();
}

void applyWaylandWorkaround() {
    if (needsNoInputMethod([](const char* name) { return qEnvironmentVariable(name); }, QT_VERSION)) {
        setenv("QT_IM_MODULE", "none", 1);
    }
}

} // namespace lightwren

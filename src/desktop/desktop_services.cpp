#include "desktop/desktop_services.h"

#include "desktop/export_dialog.h"

#include <QProcess>
#include <QStandardPaths>

namespace lightwren {

namespace {

// GNOME Settings has a camera privacy panel; KDE's System Settings has no such page, so it opens whole.
void openCameraSettings() {
    struct Candidate {
        const char* program;
        QStringList arguments;
    };
    const Candidate candidates[] = {{"gnome-control-center", {QStringLiteral("camera")}},
                                    {"systemsettings", {}}};
    for (const auto& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (!program.isEmpty() && QProcess::startDetached(program, candidate.arguments)) {
            return;
        }
    }
}

} // namespace

StudioServices desktopServices() {
    StudioServices services = systemServices();
    services.chooseExportLocation = chooseExportLocation;
    services.openCameraSettings = openCameraSettings;
    return services;
}

} // namespace lightwren

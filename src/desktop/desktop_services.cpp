/*
 * Replaces two callbacks of the system services; one lookup decides both whether camera settings
 * count as available and what gets started, so the two agree.
 */
#include "desktop/desktop_services.h"

#include "desktop/export_dialog.h"

#include <QProcess>
#include <QStandardPaths>

namespace lightwren {

namespace {

QString gnomeSettings() {
    // A colon-separated list: "ubuntu:GNOME" matches as well.
    const auto desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    if (!desktops.contains(QStringLiteral("GNOME"))) {
        return {};
    }
    // Empty when the program is not installed, which makes opening do nothing.
    return QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
}

void openCameraSettings() {
    if (const QString program = gnomeSettings(); !program.isEmpty()) {
        QProcess::startDetached(program, {QStringLiteral("camera")});
    }
}

} // namespace

bool cameraPrivacySettingsAvailable() {
    return !gnomeSettings().isEmpty();
}

StudioServices desktopServices() {
    StudioServices services = systemServices();
    services.chooseExportLocation = chooseExportLocation;
    services.openCameraSettings = openCameraSettings;
    return services;
}

} // namespace lightwren

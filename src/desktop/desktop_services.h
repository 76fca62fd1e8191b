#pragma once

#include "studio/studio_services.h"

namespace lightwren {

// The system services plus what only the desktop can give: the save dialog and the desktop's
// settings application.
StudioServices desktopServices();

// Whether the running desktop has camera privacy settings to open: GNOME's Settings has a Camera
// panel; KDE Plasma and the others have none.
bool cameraPrivacySettingsAvailable();

} // namespace lightwren

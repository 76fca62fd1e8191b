#pragma once

#include "studio/studio_services.h"

namespace lightwren {

// The system services plus what only the desktop can give: the save dialog and the desktop's
// settings application.
StudioServices desktopServices();

} // namespace lightwren

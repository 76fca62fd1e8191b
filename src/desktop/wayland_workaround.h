#pragma once

#include <QString>
#include <functional>

namespace lightwren {

// Qt 6.4's Wayland client asks the seat's text input for the writing direction of every empty
// Label, and crashes where the compositor has no seat (a headless weston, a kiosk). The window has
// nothing to type into, so it does without an input method there, unless the user chose one.
// Reads the environment through `env`; true when QT_IM_MODULE is to be set to "none".
bool needsNoInputMethod(const std::function<QString(const char*)>& env, int qtVersion);

// Applies the rule above to this process, before the application object exists.
void applyWaylandWorkaround();

} // namespace lightwren

#pragma once

#include <QPalette>
#include <QString>

namespace lightwren {

// The palette for the model's `testAppearance`: "light" or "dark" force one, anything else keeps the
// desktop's own.
QPalette paletteForAppearance(const QString& appearance, const QPalette& system);

} // namespace lightwren

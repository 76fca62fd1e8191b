/*
 * Maps an appearance name to the palette the application shell sets on the whole application. The
 * forced names each fill one Colours value, which paletteOf spreads over the Qt roles, deriving
 * the faded disabled text itself. Other names hand back the caller's system palette, so that has
 * to be captured before a forced one is first applied.
 */
#include "desktop/appearance.h"

#include <QColor>

namespace lightwren {

namespace {

// Filled by position and all of one type: two swapped values still compile, so a new member must
// be added at the same place in both lists below.
struct Colours {
    QColor window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText,
        placeholder, mid, dark, light, shadow, link,
        // In dark, at the usable fill a disabled button's faint label made it look lighter and
        // livelier than a usable one: its fill sinks most of the way into the window instead.
        disabledButton;
};

// Setting a role without a group writes it to the active, inactive and disabled groups alike, so
// the disabled overrides have to come last or they would be overwritten.
QPalette paletteOf(const Colours& c) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.windowText);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::ToolTipBase, c.base);
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ButtonText, c.buttonText);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::PlaceholderText, c.placeholder);
    palette.setColor(QPalette::Mid, c.mid);
    palette.setColor(QPalette::Midlight, c.light);
    palette.setColor(QPalette::Dark, c.dark);
    palette.setColor(QPalette::Light, c.light);
    palette.setColor(QPalette::Shadow, c.shadow);
    palette.setColor(QPalette::Link, c.link);
    // Fading each role's own colour through alpha suits dark text on light and light text on dark
    // with one rule.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor faded = palette.color(role);
        faded.setAlphaF(0.35f);
        palette.setColor(QPalette::Disabled, role, faded);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, c.disabledButton);
    return palette;
}

} // namespace

QPalette paletteForAppearance(const QString& appearance, const QPalette& system) {
    // The light accent is deep enough that the style's focus outline, drawn from it, reads at 3:1.
    if (appearance == QStringLiteral("light")) {
        return paletteOf({QColor(0xec, 0xec, 0xec), QColor(0x1d, 0x1d, 0x1f), QColor(0xff, 0xff, 0xff),
                          QColor(0xf5, 0xf5, 0xf5), QColor(0x1d, 0x1d, 0x1f), QColor(0xf6, 0xf6, 0xf6),
                          QColor(0x1d, 0x1d, 0x1f), QColor(0x0a, 0x58, 0xc0), Qt::white,
                          QColor(0x86, 0x86, 0x8b), QColor(0xb8, 0xb8, 0xb8), QColor(0x9c, 0x9c, 0x9c),
                          Qt::white, QColor(0x76, 0x76, 0x76), QColor(0x0a, 0x64, 0xd8),
                          QColor(0xf6, 0xf6, 0xf6)});
    }
    if (appearance == QStringLiteral("dark")) {
        // The disabled fill 0x29 lies between the button's 0x3a and the window's 0x1e, 17 of the
        // 28 steps down. The light set repeats its button fill there instead.
        return paletteOf({QColor(0x1e, 0x1e, 0x20), QColor(0xf2, 0xf2, 0xf4), QColor(0x2a, 0x2a, 0x2d),
                          QColor(0x32, 0x32, 0x35), QColor(0xf2, 0xf2, 0xf4), QColor(0x3a, 0x3a, 0x3d),
                          QColor(0xf2, 0xf2, 0xf4), QColor(0x2f, 0x7c, 0xf6), Qt::white,
                          QColor(0x98, 0x98, 0x9d), QColor(0x4a, 0x4a, 0x4d), QColor(0x14, 0x14, 0x15),
                          QColor(0x55, 0x55, 0x58), Qt::black, QColor(0x4c, 0x9a, 0xff),
                          QColor(0x29, 0x29, 0x2c)});
    }
    // Reached for an empty name too, and for "Dark", since the comparisons are case-sensitive.
    return system;
}

} // namespace lightwren

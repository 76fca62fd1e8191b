import QtQuick

// A sun above a desk monitor; the sun and the screen glow brighten with `level` (a luma, 0..1).
Item {
    id: root
    property real level: 0.5
    readonly property real sunOpacity: Math.max(0, Math.min(1, 0.5 + 0.5 * level))
    readonly property real screenGlowOpacity: Math.max(0, Math.min(1, 0.1 + 0.12 * level))

    implicitWidth: 130
    implicitHeight: 125
    Accessible.ignored: true

    component Layer: Rectangle {
        property real dx: 0
        property real dy: 0
        x: (root.width - width) / 2 + dx
        y: (root.height - height) / 2 + dy
    }

    Layer { width: 118; height: 118; radius: 59; color: Theme.faded(Theme.orange, 0.08) }
    Layer { width: 84; height: 84; radius: 42; dy: -12; color: Theme.faded(Theme.orange, 0.12) }
    SymbolIcon {
        objectName: "sun"
        symbol: "sun.max.fill"
        size: 40 // the symbol drawn in a 34-point font
        width: 40
        height: 40
        x: (root.width - width) / 2 + 24
        y: (root.height - height) / 2 - 28
        color: Theme.orange
        opacity: root.sunOpacity
    }
    Layer { width: 94; height: 60; radius: 8; dx: -5; dy: 18; color: Theme.window }
    Layer {
        width: 94; height: 60; radius: 8; dx: -5; dy: 18
        color: "transparent"
        border.width: 2
        border.color: Theme.faded(Theme.primary, 0.55)
    }
    Layer {
        objectName: "screenGlow"
        width: 80; height: 46; radius: 4; dx: -5; dy: 18
        color: Theme.orange
        opacity: root.screenGlowOpacity
    }
    Layer { width: 2; height: 13; dx: -5; dy: 55; color: Theme.faded(Theme.primary, 0.55) }
    Layer { width: 32; height: 2; radius: 1; dx: -5; dy: 62; color: Theme.faded(Theme.primary, 0.55) }
}

pragma Singleton
import QtQuick

// Colours follow the application palette, which the appearance setting may force light or dark.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property SystemPalette disabledPalette: SystemPalette { colorGroup: SystemPalette.Disabled }
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color window: palette.window
    readonly property color controlBackground: palette.base
    readonly property color primary: palette.windowText
    // Opacities that keep secondary text at 4.5:1 or more on cards, window and sidebar.
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, dark ? 0.55 : 0.65)
    readonly property color disabledText: Qt.rgba(primary.r, primary.g, primary.b, dark ? 0.35 : 0.38)
    // For fills, icons and the chart. Text in orange takes warningText: plain orange on white is 2.2:1.
    readonly property color orange: dark ? "#ff9f0a" : "#ff9500"
    readonly property color warningText: dark ? "#ff9f0a" : "#9c4900"
    // Outlines of controls that carry state (a switch that is off), at 3:1 or more on card and window.
    readonly property color controlOutline: dark ? "#8a8a90" : "#7f7f84"
    readonly property color focusRing: palette.highlight
    // The filled session toggle: its label at 4.5:1 or more on its fill in both appearances.
    readonly property color prominentFill: Qt.darker(palette.highlight, dark ? 1.45 : 1.2)
    readonly property color prominentText: palette.highlightedText
    // The button that throws something away for good: white on it reads at 6:1 in both appearances.
    readonly property color destructiveFill: "#c01c28"
    readonly property color destructiveText: "#ffffff"
    // The chart's line and markers: 3:1 on the card (plain orange on white is 2.2:1).
    readonly property color chartLine: dark ? orange : "#c96500"
    readonly property color quaternaryFill: Qt.rgba(0.45, 0.45, 0.5, dark ? 0.36 : 0.16)
    readonly property color sidebar: dark ? Qt.lighter(window, 1.15) : Qt.darker(window, 1.03)
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, 0.12)

    function faded(c, opacity) { return Qt.rgba(c.r, c.g, c.b, c.a * opacity) }

    // Type sizes in pixels, named by their role.
    readonly property int largeTitle: 26
    readonly property int title2: 22
    readonly property int title3: 18
    readonly property int headline: 14
    readonly property int body: 13
    readonly property int callout: 13
    readonly property int caption: 11
}

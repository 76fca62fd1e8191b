import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// A symbol followed by a text, both in one colour. A text cut short shows whole in a tooltip.
RowLayout {
    id: iconLabel
    property string symbol
    property alias text: label.text
    property alias label: label
    property color color: Theme.secondary
    property int pixelSize: Theme.callout
    property int weight: Font.Normal
    readonly property alias truncated: label.truncated
    spacing: 6
    ToolTip.visible: hover.hovered && label.truncated
    ToolTip.text: label.text
    ToolTip.delay: 500

    HoverHandler { id: hover }

    FontMetrics {
        id: metrics
        font: label.font
    }
    SymbolIcon {
        // On the first line, so a text that wraps keeps its symbol beside its start.
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Math.max(0, (metrics.height - height) / 2)
        symbol: iconLabel.symbol
        size: Math.round(iconLabel.pixelSize * 1.15)
        color: iconLabel.color
        visible: iconLabel.symbol.length > 0
    }
    Label {
        id: label
        Layout.fillWidth: true
        color: iconLabel.color
        font.pixelSize: iconLabel.pixelSize
        font.weight: iconLabel.weight
        elide: Text.ElideRight
    }
}

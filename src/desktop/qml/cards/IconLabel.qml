import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// A symbol followed by a text, both in one colour.
RowLayout {
    id: iconLabel
    property string symbol
    property alias text: label.text
    property alias label: label
    property color color: Theme.secondary
    property int pixelSize: Theme.callout
    property int weight: Font.Normal
    spacing: 6

    SymbolIcon {
        Layout.alignment: Qt.AlignVCenter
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

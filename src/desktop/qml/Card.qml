import QtQuick
import QtQuick.Layouts

// The frame every section of every page is drawn in. Children stack top to bottom, 14 apart.
Rectangle {
    id: card
    default property alias content: stack.data
    property alias spacing: stack.spacing
    property int padding: 20

    Layout.fillWidth: true
    implicitHeight: stack.implicitHeight + 2 * padding
    implicitWidth: stack.implicitWidth + 2 * padding
    radius: 16
    color: Theme.controlBackground
    border.width: 1
    border.color: Theme.faded(Theme.primary, 0.06)

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: card.padding
        spacing: 14
    }
}

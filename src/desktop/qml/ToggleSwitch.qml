import QtQuick
import QtQuick.Controls

// A switch whose off position and keyboard focus stay visible in light and dark: the style's own
// track nearly vanishes on a dark card.
Switch {
    id: control
    // In line with the card's text, and its label at the size of the card's other labels.
    leftPadding: 0
    font.pixelSize: Theme.body

    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 20
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.palette.highlight : "transparent"
        border.width: 1
        border.color: control.checked ? Theme.palette.highlight : Theme.controlOutline
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            objectName: "switchHandle"
            width: parent.height - 8
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 4 : 4
            y: 4
            color: control.checked ? Theme.palette.highlightedText : Theme.controlOutline
            Behavior on x { NumberAnimation { duration: 90 } }
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            visible: control.visualFocus
        }
    }
}

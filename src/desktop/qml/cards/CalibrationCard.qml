import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// Two marked rooms and the target they give for the latest reading.
Card {
    id: card
    required property StudioModel model
    objectName: "calibrationCard"

    CalibrationPresenter {
        id: calibration
        model: card.model
    }

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 5
            Label {
                text: qsTr("Find your comfort range")
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Mark a dim room and a bright room to preview the response.")
                font.pixelSize: Theme.callout
                color: Theme.secondary
                wrapMode: Text.WordWrap
            }
        }
        Label {
            objectName: "calibrationBadge"
            Layout.alignment: Qt.AlignTop
            text: calibration.badge
            font.pixelSize: 10
            font.weight: Font.Medium
            font.letterSpacing: 0.8
            color: Theme.secondary
        }
    }

    component MarkButton: Button {
        id: button
        property bool bright
        property string caption
        objectName: bright ? "markBright" : "markDim"
        padding: 5 + 6
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Uses the latest reading from this webcam")
        ControlEdge { control: button }
        contentItem: ColumnLayout {
            spacing: 6
            IconLabel {
                symbol: button.bright ? "sun.max" : "moon"
                text: button.bright ? qsTr("Mark bright room") : qsTr("Mark dim room")
                // The content is ours, so the style's disabled look has to be given here.
                color: button.enabled ? Theme.primary : Theme.disabledText
                pixelSize: Theme.body
            }
            Label {
                objectName: button.bright ? "brightCaption" : "dimCaption"
                text: button.caption
                font.pixelSize: Theme.caption
                color: button.enabled ? Theme.secondary : Theme.disabledText
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        MarkButton {
            bright: false
            caption: calibration.dimCaption
            enabled: calibration.markingEnabled
            onClicked: calibration.mark(false)
        }
        SymbolIcon {
            symbol: "arrow.right"
            color: Theme.faded(Theme.primary, 0.3)
        }
        MarkButton {
            bright: true
            caption: calibration.brightCaption
            enabled: calibration.markingEnabled
            onClicked: calibration.mark(true)
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        ColumnLayout {
            spacing: 4
            Label {
                objectName: "previewBrightness"
                Layout.alignment: Qt.AlignRight
                text: calibration.previewText
                font.pixelSize: Theme.title3 + 4
                font.weight: Font.Medium
                color: Theme.primary
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Target brightness")
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }
    }

    Label {
        objectName: "calibrationWarning"
        visible: calibration.warningShown
        Layout.fillWidth: true
        text: qsTr("The bright reading must be at least 3 points above the dim reading. Change the room lighting and try again.")
        font.pixelSize: Theme.callout
        color: Theme.warningText
        wrapMode: Text.WordWrap
    }
}

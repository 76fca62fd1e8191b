import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The webcam choice; locked while a session runs.
Card {
    id: card
    required property StudioModel model
    objectName: "cameraCard"

    CameraPresenter {
        id: camera
        model: card.model
    }

    RowLayout {
        Layout.fillWidth: true
        IconLabel {
            symbol: "web.camera"
            text: qsTr("Your webcam")
            color: Theme.primary
            pixelSize: Theme.headline
            weight: Font.DemiBold
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "refreshCameras"
            icon.source: "image://symbol/arrow.clockwise"
            icon.color: enabled ? Theme.primary : Theme.disabledText
            icon.width: 16
            icon.height: 16
            enabled: camera.choosingEnabled
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Refresh cameras")
            Accessible.name: qsTr("Refresh cameras")
            onClicked: camera.refresh()
        }
    }

    ColumnLayout {
        visible: !camera.hasDevices
        Layout.fillWidth: true
        spacing: 6
        Label {
            objectName: "noCameraTitle"
            Layout.fillWidth: true
            text: camera.emptyTitle
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "noCameraText"
            Layout.fillWidth: true
            text: camera.emptyText
            font.pixelSize: Theme.callout
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
        // The file and the reason, selectable so they can be pasted into a fix or a report.
        TextEdit {
            objectName: "noCameraDetails"
            visible: camera.emptyDetails !== ""
            Layout.fillWidth: true
            text: camera.emptyDetails
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondary
            selectionColor: Theme.palette.highlight
            selectedTextColor: Theme.palette.highlightedText
        }
    }

    ChoiceBox {
        id: picker
        objectName: "camera-picker"
        visible: camera.hasDevices
        Layout.fillWidth: true
        Accessible.name: qsTr("Camera")
        model: camera.cameraNames
        currentIndex: camera.cameraIndex
        enabled: camera.choosingEnabled
        onActivated: index => {
            camera.chooseCamera(index)
            currentIndex = Qt.binding(() => camera.cameraIndex)
        }
    }
    IconLabel {
        objectName: "cameraStatus"
        visible: camera.hasDevices
        Layout.fillWidth: true
        symbol: camera.busy ? "video.slash" : "checkmark.circle"
        color: camera.busy ? Theme.warningText : Theme.secondary
        text: camera.statusText
        label.wrapMode: Text.WordWrap
        label.elide: Text.ElideNone
    }
    Label {
        objectName: "cameraStatusDetails"
        visible: camera.hasDevices && camera.statusDetails !== ""
        Layout.fillWidth: true
        text: camera.statusDetails
        font.pixelSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
    IconLabel {
        objectName: "cameraExposureNote"
        visible: camera.hasDevices && camera.exposureNote !== ""
        Layout.fillWidth: true
        symbol: "exclamationmark.circle"
        color: Theme.secondary
        text: camera.exposureNote
        label.wrapMode: Text.WordWrap
        label.elide: Text.ElideNone
    }
    Label {
        visible: camera.hasDevices
        Layout.fillWidth: true
        text: qsTr("Images are processed in memory and immediately released.")
        font.pixelSize: Theme.callout
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
}

import QtQuick
import QtQuick.Controls
import Lightwren

// The model's current message, selectable, with a way to the camera settings when access is refused.
Rectangle {
    id: banner
    required property StudioModel model
    required property HeaderPresenter presenter
    // Positioned, not laid out: a layout inside the hidden banner missed the button appearing, so
    // the button hung below the banner until the window was resized.
    implicitHeight: Math.max(icon.height, stack.height) + 32
    radius: 12
    // A notice (monitors put back after an unexpected stop) is told plainly, not as a warning.
    color: presenter.bannerNotice ? Theme.faded(Theme.quaternaryFill, 0.5) : Theme.faded(Theme.orange, 0.08)

    SymbolIcon {
        id: icon
        objectName: "bannerIcon"
        x: 16
        y: 16
        symbol: banner.presenter.bannerNotice ? "info.circle" : "exclamationmark.circle.fill"
        size: 18
        color: banner.presenter.bannerNotice ? Theme.secondary : Theme.orange
    }
    Column {
        id: stack
        x: icon.x + icon.width + 12
        y: 16
        width: banner.width - x - 16
        spacing: 8
        TextEdit {
            objectName: "bannerText"
            width: parent.width
            text: banner.presenter.bannerText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: Theme.body
            color: Theme.primary
            selectionColor: Theme.palette.highlight
            selectedTextColor: Theme.palette.highlightedText
        }
        PushButton {
            objectName: "openCameraSettings"
            visible: banner.presenter.bannerButtonShown
            text: qsTr("Open Camera Settings")
            onClicked: banner.model.openCameraSettings()
        }
    }
}

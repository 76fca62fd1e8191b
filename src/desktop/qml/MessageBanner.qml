import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The model's current message, selectable, with a way to the camera settings when access is refused.
Rectangle {
    id: banner
    required property StudioModel model
    required property HeaderPresenter presenter
    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: Theme.faded(Theme.orange, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: "exclamationmark.circle.fill"
            size: 18
            color: Theme.orange
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8
            TextEdit {
                objectName: "bannerText"
                Layout.fillWidth: true
                text: banner.presenter.bannerText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: Theme.body
                color: Theme.primary
                selectionColor: Theme.palette.highlight
                selectedTextColor: Theme.palette.highlightedText
            }
            Button {
                objectName: "openCameraSettings"
                visible: banner.presenter.bannerButtonShown
                text: "Open Camera Settings"
                onClicked: banner.model.openCameraSettings()
            }
        }
    }
}

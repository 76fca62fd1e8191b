import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// Title and subtitle of the page, and the session's status pill.
RowLayout {
    id: header
    required property HeaderPresenter presenter
    spacing: 16

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 6
        Label {
            objectName: "headerTitle"
            Layout.fillWidth: true
            text: header.presenter.title
            font.pixelSize: Theme.largeTitle
            font.weight: Font.DemiBold
            color: Theme.primary
            elide: Text.ElideRight
        }
        Label {
            objectName: "headerSubtitle"
            Layout.fillWidth: true
            text: header.presenter.subtitle
            font.pixelSize: Theme.body
            color: Theme.secondary
            wrapMode: Text.WordWrap
        }
    }

    Rectangle {
        objectName: "statusPill"
        readonly property color tint: header.presenter.statusAlert ? Theme.warningText : Theme.primary
        Layout.alignment: Qt.AlignTop
        implicitWidth: pillRow.implicitWidth + 24
        implicitHeight: pillRow.implicitHeight + 16
        radius: height / 2
        color: Theme.faded(Theme.quaternaryFill, 0.5)
        RowLayout {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                symbol: header.presenter.statusSymbol
                size: 14
                color: parent.parent.tint
            }
            Label {
                objectName: "statusText"
                text: header.presenter.statusText
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: parent.parent.tint
            }
        }
    }
}

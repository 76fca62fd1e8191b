import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The session's readings: chart, actions and the table with each capture's cost.
ColumnLayout {
    id: page
    required property StudioModel model
    spacing: 18

    ReadingsPresenter {
        id: readings
        model: page.model
    }

    HistoryCard { model: page.model }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Label {
            objectName: "readingsCount"
            text: readings.countText
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        PushButton {
            objectName: "clearSession"
            text: qsTr("Clear Session")
            enabled: readings.clearEnabled
            onClicked: readings.clear()
        }
        PushButton {
            objectName: "exportJson"
            text: qsTr("Export JSON…")
            enabled: readings.exportEnabled
            onClicked: readings.exportReadings()
        }
    }

    Item {
        objectName: "readingsEmpty"
        visible: readings.empty
        Layout.fillWidth: true
        Layout.preferredHeight: 200
        Column {
            anchors.centerIn: parent
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "waveform.path"
                size: 36
                color: Theme.secondary
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("No readings yet")
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Start a session to see real camera measurements here.")
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
        }
    }

    ReadingsTable {
        visible: !readings.empty
        model: page.model
    }

    Label {
        Layout.fillWidth: true
        text: qsTr("CPU is the capture worker's lifetime average on one core, including startup and cleanup. RAM is the worker's peak RSS. These exclude this window and the system's camera services.")
        font.pixelSize: Theme.callout
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }

    IconLabel {
        objectName: "savedNotice"
        visible: readings.savedNotice.length > 0
        Layout.fillWidth: true
        symbol: "checkmark.circle"
        text: readings.savedNotice
        color: Theme.primary
        label.wrapMode: Text.WordWrap
        label.elide: Text.ElideNone
    }
}

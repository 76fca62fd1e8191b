import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The latest readings as a chart, or an invitation before the first one.
Card {
    id: card
    required property StudioModel model
    objectName: "historyCard"

    HistoryPresenter {
        id: history
        model: card.model
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: qsTr("Light over time")
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        Label {
            text: qsTr("LATEST 30 READINGS")
            font.pixelSize: 10
            font.weight: Font.Medium
            font.letterSpacing: 0.6
            color: Theme.secondary
        }
    }

    Item {
        objectName: "historyPlaceholder"
        visible: history.empty
        Layout.fillWidth: true
        Layout.preferredHeight: 100
        Column {
            anchors.centerIn: parent
            spacing: 10
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "waveform.path"
                size: Theme.title2
                color: Theme.secondary
            }
            Label {
                text: qsTr("Your first reading starts the story.")
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
        }
    }

    HistoryChart {
        objectName: "historyChart"
        visible: !history.empty
        Layout.fillWidth: true
        Layout.preferredHeight: 100 + timeAxisHeight
        points: history.plot
        timeMarks: history.timeMarks
    }
}

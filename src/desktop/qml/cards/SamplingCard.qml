import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// How often to read and when to stop; locked while a session runs.
Card {
    id: card
    required property StudioModel model
    objectName: "samplingCard"

    SamplingPresenter {
        id: sampling
        model: card.model
    }

    IconLabel {
        symbol: "leaf"
        text: qsTr("A lighter rhythm")
        color: Theme.primary
        pixelSize: Theme.headline
        weight: Font.DemiBold
    }

    // Both titles take the wider one's width, so the two pickers line up.
    readonly property real pickerTitleWidth: Math.ceil(Math.max(readEvery.advanceWidth, stopAfter.advanceWidth))
    TextMetrics { id: readEvery; font.pixelSize: Theme.body; text: qsTr("Read every") }
    TextMetrics { id: stopAfter; font.pixelSize: Theme.body; text: qsTr("Stop after") }

    component Picker: RowLayout {
        id: row
        property alias title: title.text
        property alias choices: box.model
        property alias currentIndex: box.currentIndex
        property alias pickerEnabled: box.enabled
        signal chosen(int index)
        Layout.fillWidth: true
        spacing: 8
        Label {
            id: title
            Layout.preferredWidth: card.pickerTitleWidth
            font.pixelSize: Theme.body
            color: Theme.primary
        }
        ChoiceBox {
            id: box
            Layout.fillWidth: true
            onActivated: index => row.chosen(index)
        }
    }

    Picker {
        objectName: "intervalPicker"
        title: readEvery.text
        choices: sampling.intervalChoices
        currentIndex: sampling.intervalIndex
        pickerEnabled: sampling.choosingEnabled
        onChosen: index => {
            sampling.chooseInterval(index)
            currentIndex = Qt.binding(() => sampling.intervalIndex)
        }
    }
    Picker {
        objectName: "minutesPicker"
        title: stopAfter.text
        choices: sampling.minuteChoices
        currentIndex: sampling.minutesIndex
        pickerEnabled: sampling.choosingEnabled
        onChosen: index => {
            sampling.chooseMinutes(index)
            currentIndex = Qt.binding(() => sampling.minutesIndex)
        }
    }

    Label {
        objectName: "samplingAdvice"
        Layout.fillWidth: true
        text: sampling.advice
        font.pixelSize: Theme.callout
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }

    RowLayout {
        objectName: "nextReadingRow"
        visible: sampling.nextReadingTime.length > 0
        Layout.fillWidth: true
        Label { text: qsTr("Next reading"); font.pixelSize: Theme.callout; color: Theme.secondary }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "nextReadingTime"
            text: sampling.nextReadingTime
            font.pixelSize: Theme.callout
            color: Theme.secondary
        }
    }
}

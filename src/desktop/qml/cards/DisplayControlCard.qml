import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// One switch per external monitor, each with its state; the mode and what control needs.
Card {
    id: card
    required property StudioModel model
    objectName: "displayControlCard"

    DisplayControlPresenter {
        id: displays
        model: card.model
    }

    RowLayout {
        Layout.fillWidth: true
        IconLabel {
            objectName: "displayCardTitle"
            symbol: "display.2"
            text: displays.title
            color: Theme.primary
            pixelSize: Theme.headline
            weight: Font.DemiBold
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "displayCount"
            text: displays.countText
            font.pixelSize: Theme.body
            color: Theme.secondary
        }
    }

    Label {
        visible: displays.empty
        text: qsTr("Connect an external monitor to get started.")
        font.pixelSize: Theme.body
        color: Theme.secondary
    }

    // A count, not the rows, as the model: a new level then changes a row's texts instead of making
    // every row, its switch and its layout anew.
    Repeater {
        objectName: "displayRows"
        model: displays.rows.length
        ColumnLayout {
            id: row
            required property int index
            readonly property var modelData: displays.rows[index] ?? {}
            Layout.fillWidth: true
            spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ToggleSwitch {
                id: toggle
                objectName: "display-toggle-" + row.modelData.id
                Accessible.name: objectName
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                // The whole name where the row can hold it beside a wrapped state; a longer one ends
                // in "…" and shows whole in its tooltip.
                Layout.minimumWidth: Math.min(implicitWidth, 400)
                // The text places the indicator at the leading edge; the content item draws it.
                text: row.modelData.name
                checked: row.modelData.on
                enabled: row.modelData.enabled
                contentItem: Item {
                    readonly property real inset: toggle.indicator.width + toggle.spacing
                    implicitWidth: nameLabel.implicitWidth + inset
                    implicitHeight: nameLabel.implicitHeight
                    IconLabel {
                        id: nameLabel
                        objectName: "displayName-" + row.modelData.id
                        x: parent.inset
                        width: parent.width - parent.inset
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "display"
                        text: row.modelData.name
                        color: Theme.primary
                        pixelSize: Theme.body
                        opacity: toggle.enabled ? 1 : 0.5
                    }
                }
                // The position shown is the model's: ask for the change, then follow the model again.
                onToggled: {
                    displays.switchDisplay(row.modelData.id, checked)
                    checked = Qt.binding(() => row.modelData.on)
                }
            }
            Label {
                objectName: "displayState-" + row.modelData.id
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                // The first line level with the monitor's name, which the switch centres in itself.
                Layout.topMargin: Math.max(0, toggle.topPadding + (toggle.availableHeight - nameLabel.height) / 2)
                // Short of room the state wraps, down to a width a sentence still reads in, before
                // the name is cut (a layout keeps an item that does not fill at its preferred width).
                // Whole pixels up, as the layout gives them: a fraction less would wrap the last word.
                Layout.fillWidth: true
                Layout.preferredWidth: Math.min(Math.ceil(implicitWidth), 380)
                Layout.maximumWidth: Layout.preferredWidth
                Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), 160)
                horizontalAlignment: Text.AlignRight
                text: row.modelData.stateText
                color: row.modelData.tone === "warning" ? Theme.warningText
                     : row.modelData.tone === "primary" ? Theme.primary : Theme.secondary
                font.pixelSize: Theme.callout
                wrapMode: Text.WordWrap
            }
        }
        // Under the name, past the switch's indicator, close enough to read as the name's.
        IconLabel {
            objectName: "displayNote-" + row.modelData.id
            visible: (row.modelData.note ?? "").length > 0
            Layout.fillWidth: true
            Layout.topMargin: -6
            Layout.leftMargin: toggle.leftPadding + toggle.indicator.width + toggle.spacing
            symbol: "exclamationmark.circle"
            text: row.modelData.note ?? ""
            color: Theme.secondary
            pixelSize: Theme.callout
            label.wrapMode: Text.WordWrap
            label.elide: Text.ElideNone
        }
        CurveChart {
            objectName: "displayCurve-" + row.modelData.id
            Layout.fillWidth: true
            Layout.preferredHeight: 86
            visible: (row.modelData.curve ?? []).length > 0
            // Under the user's hand it follows nothing: what it learned stays, drawn faintly.
            opacity: row.modelData.on ? 1 : 0.5
            line: row.modelData.curve ?? []
            learned: row.modelData.learned ?? []
            now: row.modelData.now ?? -1
        }
        }
    }

    Label {
        objectName: "displayExplanation"
        Layout.fillWidth: true
        text: displays.explanation
        font.pixelSize: Theme.callout
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
    Label {
        objectName: "controlStatus"
        visible: displays.statusShown
        Layout.fillWidth: true
        text: displays.statusText
        font.pixelSize: Theme.callout
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
}

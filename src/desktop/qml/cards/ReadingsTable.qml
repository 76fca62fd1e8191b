import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The session's readings, newest first, five columns; rows come and go one at a time.
Rectangle {
    id: table
    required property StudioModel model
    objectName: "readingsTable"
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight
    radius: 12
    color: Theme.controlBackground

    ReadingTableModel {
        id: rows
        model: table.model
    }

    // Column widths: time takes the rest.
    readonly property var widths: [0, 70, 100, 90, 110]
    readonly property int fixedWidths: 370
    // The callout line plus 14 above and below, and the divider.
    readonly property int rowHeight: Math.ceil(fontMetrics.height) + 29
    FontMetrics {
        id: fontMetrics
        font.pixelSize: Theme.callout
    }

    component Cells: RowLayout {
        id: cells
        property var texts: []
        property int pixelSize: Theme.callout
        property int weight: Font.Normal
        property color color: Theme.primary
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 0
        Repeater {
            model: 5
            Label {
                required property int index
                Layout.fillWidth: index === 0
                Layout.preferredWidth: table.widths[index]
                horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                text: cells.texts[index] ?? ""
                font.pixelSize: cells.pixelSize
                font.weight: cells.weight
                color: cells.color
                elide: Text.ElideRight
            }
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Cells {
            objectName: "readingsHeading"
            texts: ["TIME", "IMAGE", "WORKER CPU", "PEAK RAM", "FORMAT"]
            pixelSize: 10
            weight: Font.Medium
            color: Theme.secondary
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }

        // Rows are positioned by the list, not by layouts: a new reading moves them without a relayout.
        ListView {
            objectName: "readingRows"
            Layout.fillWidth: true
            Layout.preferredHeight: contentHeight
            interactive: false
            model: rows
            delegate: Item {
                required property string readingId
                required property string time
                required property string image
                required property string cpu
                required property string memory
                required property string format
                objectName: "reading-" + readingId
                width: ListView.view.width
                height: rowHeight
                Row {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: 5
                        Text {
                            required property int index
                            width: index === 0 ? parent.parent.width - 28 - table.fixedWidths : table.widths[index]
                            horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                            text: [time, image, cpu, memory, format][index]
                            font.pixelSize: Theme.callout
                            color: Theme.primary
                            elide: Text.ElideRight
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.separator
                }
            }
        }
    }
}

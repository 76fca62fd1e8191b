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

    // Each column gets room for its longest text, and what is left is shared evenly, so the gaps
    // between columns grow alike on a wide window instead of opening after the time.
    readonly property var widths: {
        const gap = 24
        const minimums = [fontMetrics.advanceWidth("00:00:00 PM"), fontMetrics.advanceWidth("100.0%"),
                          headingMetrics.advanceWidth(qsTr("Worker CPU").toUpperCase()),
                          headingMetrics.advanceWidth(qsTr("Peak RAM").toUpperCase()),
                          fontMetrics.advanceWidth("1920×1080 MJPG")].map(w => Math.ceil(w) + gap)
        const available = width - 28
        const extra = Math.max(0, available - minimums.reduce((sum, w) => sum + w, 0)) / minimums.length
        const result = minimums.map(w => Math.floor(w + extra))
        result[0] += Math.max(0, available - result.reduce((sum, w) => sum + w, 0))
        return result
    }
    // The callout line plus 14 above and below, and the divider.
    readonly property int rowHeight: Math.ceil(fontMetrics.height) + 29

    // The scroll view the page lies in (none in a bare page: then every row is made).
    property Flickable viewport: null
    Component.onCompleted: {
        for (let item = parent; item; item = item.parent) {
            if (item instanceof Flickable) {
                viewport = item
                return
            }
        }
    }
    // Rows from one view height above to one below what is in view; the margin also covers a
    // layout change above the table that has not yet moved the bounds.
    readonly property real shownFrom: {
        if (!viewport)
            return 0
        viewport.contentY; viewport.height; viewport.contentHeight; rowsArea.height
        return rowsArea.mapFromItem(viewport, 0, 0).y - viewport.height
    }
    readonly property real shownTo: viewport ? shownFrom + 3 * viewport.height : rowsArea.height
    readonly property int firstRow: Math.min(list.count, Math.max(0, Math.floor(shownFrom / rowHeight)))
    readonly property int lastRow: Math.min(list.count, Math.max(firstRow, Math.ceil(shownTo / rowHeight)))
    // The list's first row is the table's: a list keeps its rows where they are when one is added
    // above them, while here every row moves down one place.
    function align() {
        list.forceLayout()
        list.positionViewAtIndex(firstRow, ListView.Beginning)
    }
    onFirstRowChanged: align()
    // After the list itself has heard of the change.
    Connections {
        target: rows
        function onRowsInserted() { Qt.callLater(table.align) }
        function onRowsRemoved() { Qt.callLater(table.align) }
        function onModelReset() { Qt.callLater(table.align) }
    }
    FontMetrics {
        id: fontMetrics
        font.pixelSize: Theme.callout
    }
    FontMetrics {
        id: headingMetrics
        font.pixelSize: 10
        font.weight: Font.Medium
    }

    component Cells: RowLayout {
        id: cells
        property var texts: []
        property int pixelSize: Theme.callout
        property int weight: Font.Normal
        property color color: Theme.primary
        property int capitalization: Font.MixedCase
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 0
        Repeater {
            model: 5
            Label {
                required property int index
                Layout.preferredWidth: table.widths[index]
                horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                text: cells.texts[index] ?? ""
                font.pixelSize: cells.pixelSize
                font.weight: cells.weight
                font.capitalization: cells.capitalization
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
            texts: [qsTr("Time"), qsTr("Image"), qsTr("Worker CPU"), qsTr("Peak RAM"), qsTr("Format")]
            capitalization: Font.AllUppercase
            pixelSize: 10
            weight: Font.Medium
            color: Theme.secondary
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }

        // Rows are positioned by the list, not by layouts: a new reading moves them without a relayout.
        // Only the rows near the part of the page in view exist (the list spans just that part);
        // 360 rows made at once cost more to lay out and paint than a reading.
        Item {
            id: rowsArea
            Layout.fillWidth: true
            Layout.preferredHeight: list.count * table.rowHeight

            ListView {
                id: list
                objectName: "readingRows"
                y: table.firstRow * table.rowHeight
                width: parent.width
                height: Math.max(0, table.lastRow - table.firstRow) * table.rowHeight
                interactive: false
                model: rows
                delegate: Item {
                    id: row
                    required property string readingId
                    required property string time
                    required property string image
                    required property string cpu
                    required property string memory
                    required property string format
                    objectName: "reading-" + readingId
                    width: ListView.view.width
                    height: table.rowHeight
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: table.widths[0]
                            text: row.time
                            font.pixelSize: Theme.callout
                            color: Theme.primary
                            elide: Text.ElideRight
                        }
                        Text {
                            width: table.widths[1]
                            horizontalAlignment: Text.AlignRight
                            text: row.image
                            font.pixelSize: Theme.callout
                            color: Theme.primary
                        }
                        Text {
                            width: table.widths[2]
                            horizontalAlignment: Text.AlignRight
                            text: row.cpu
                            font.pixelSize: Theme.callout
                            color: Theme.primary
                        }
                        Text {
                            width: table.widths[3]
                            horizontalAlignment: Text.AlignRight
                            text: row.memory
                            font.pixelSize: Theme.callout
                            color: Theme.primary
                        }
                        Text {
                            width: table.widths[4]
                            horizontalAlignment: Text.AlignRight
                            text: row.format
                            font.pixelSize: Theme.callout
                            color: Theme.primary
                            elide: Text.ElideRight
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
}

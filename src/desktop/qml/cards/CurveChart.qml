import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Lightwren

// A monitor's learned brightness across the room's light: dark at the left, bright at the right
// (x 0..1), brightness up (0–100). Levels set by hand are marked, and where the room is now.
Item {
    id: chart
    property var line: []
    property var learned: []
    property real now: -1

    Accessible.role: Accessible.Chart
    Accessible.name: qsTr("Brightness this monitor gets in dim to bright light, with the levels you set by hand")

    readonly property real inset: 4
    readonly property int axisWidth: 30
    readonly property real plotLeft: axisWidth + inset
    readonly property real plotWidth: Math.max(0, width - plotLeft - inset)
    // "Now" sits in a band of its own above the plot, so no curve or axis label can run into it.
    readonly property real plotTop: inset + nowLabel.height + 2
    readonly property real plotHeight: Math.max(0, height - plotTop - inset - darkLabel.height - 2)

    readonly property real lineWidth: 2
    // The line's ends and its caps at 0 and 100 stay inside the plot's edge.
    readonly property real lineInset: lineWidth / 2 + 1
    function xAt(x) { return plotLeft + lineInset + x * (plotWidth - 2 * lineInset) }
    function yAt(value) { return plotTop + lineInset + (1 - value / 100) * (plotHeight - 2 * lineInset) }
    readonly property var linePath: line.map(p => Qt.point(xAt(p.x), yAt(p.y)))

    Rectangle {
        objectName: "curvePlot"
        x: chart.plotLeft
        y: chart.plotTop
        width: chart.plotWidth
        height: chart.plotHeight
        color: "transparent"
        border.color: Theme.separator
        radius: 3
    }
    Repeater {
        model: [0, 50, 100]
        Item {
            required property int modelData
            Rectangle {
                visible: modelData === 50
                x: chart.plotLeft
                y: chart.yAt(modelData)
                width: chart.plotWidth
                height: 1
                color: Theme.separator
            }
            Label {
                objectName: "curveScale" + modelData
                text: modelData
                x: chart.axisWidth - 6 - width
                y: chart.yAt(modelData) - height / 2
                font.pixelSize: Theme.caption - 1
                color: Theme.secondary
            }
        }
    }
    Rectangle {
        objectName: "curveNow"
        visible: chart.now >= 0
        x: chart.xAt(chart.now) - 1
        y: chart.plotTop
        width: 2
        height: chart.plotHeight
        color: Theme.faded(Theme.orange, 0.45)
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Theme.chartLine
            strokeWidth: chart.lineWidth
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            capStyle: ShapePath.RoundCap
            PathPolyline { path: chart.linePath }
        }
    }
    Repeater {
        objectName: "curveLearned"
        model: chart.learned.length
        Rectangle {
            required property int index
            readonly property var point: chart.learned[index] ?? {x: 0, y: 0}
            width: 8
            height: 8
            radius: 4
            x: chart.xAt(point.x) - 4
            y: chart.yAt(point.y) - 4
            color: Theme.controlBackground
            border.color: Theme.primary
            border.width: 2
        }
    }
    Label {
        id: darkLabel
        objectName: "curveDimLabel"
        x: chart.plotLeft
        y: chart.plotTop + chart.plotHeight + 2
        text: qsTr("Dim room")
        font.pixelSize: Theme.caption - 1
        color: Theme.secondary
    }
    Label {
        id: nowLabel
        objectName: "curveNowLabel"
        visible: chart.now >= 0
        // Centred over its line, kept above the plot at the ends.
        x: Math.max(chart.plotLeft, Math.min(chart.xAt(chart.now) - width / 2,
                                             chart.plotLeft + chart.plotWidth - width))
        y: chart.inset
        text: qsTr("Now")
        font.pixelSize: Theme.caption - 1
        font.weight: Font.DemiBold
        color: Theme.warningText
    }
    Label {
        id: brightLabel
        objectName: "curveBrightLabel"
        x: chart.plotLeft + chart.plotWidth - width
        y: darkLabel.y
        text: qsTr("Bright room")
        font.pixelSize: Theme.caption - 1
        color: Theme.secondary
    }
}

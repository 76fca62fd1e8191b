import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Lightwren

// Image brightness of the given points (x: 0..1 by date, y: 0..100) on a fixed 0–100 % scale:
// an area, a line and a marker per point, and the times of day along the bottom.
Item {
    id: chart
    property var points: []
    // {x: 0..1, text} for the times along the bottom.
    property var timeMarks: []
    readonly property int axisWidth: 38
    readonly property int timeAxisHeight: Theme.caption + 8

    Accessible.role: Accessible.Chart
    Accessible.name: qsTr("Relative image brightness over time, from zero to one hundred percent")

    // Markers sit on the plot's edges; the inset keeps them whole.
    readonly property real inset: 4
    readonly property real plotLeft: axisWidth + inset
    readonly property real plotWidth: Math.max(0, width - plotLeft - inset)
    readonly property real plotTop: inset
    readonly property real plotHeight: Math.max(0, height - 2 * inset - timeAxisHeight)

    function xAt(x) { return plotLeft + x * plotWidth }
    function yAt(value) { return plotTop + (1 - value / 100) * plotHeight }
    readonly property var linePath: points.map(p => Qt.point(xAt(p.x), yAt(p.y)))
    readonly property var areaPath: linePath.length === 0 ? []
        : linePath.concat([Qt.point(linePath[linePath.length - 1].x, yAt(0)), Qt.point(linePath[0].x, yAt(0))])

    Repeater {
        model: [0, 50, 100]
        Item {
            required property int modelData
            Rectangle {
                x: chart.plotLeft
                y: chart.yAt(modelData)
                width: chart.plotWidth
                height: 1
                color: Theme.separator
            }
            Label {
                objectName: "axisMark" + modelData
                text: modelData + "%"
                x: chart.axisWidth - 6 - width
                y: chart.yAt(modelData) - height / 2
                font.pixelSize: Theme.caption - 1
                color: Theme.secondary
            }
        }
    }

    Repeater {
        objectName: "timeMarks"
        model: chart.timeMarks
        Label {
            required property var modelData
            objectName: "timeMark"
            text: modelData.text
            // The first and last keep inside the plot; those between centre on their reading.
            x: Math.max(chart.plotLeft, Math.min(chart.xAt(modelData.x) - width / 2, chart.plotLeft + chart.plotWidth - width))
            y: chart.plotTop + chart.plotHeight + chart.inset + 2
            font.pixelSize: Theme.caption - 1
            color: Theme.secondary
        }
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: chart.yAt(100)
                x2: 0; y2: chart.yAt(0)
                GradientStop { position: 0; color: Theme.faded(Theme.orange, 0.22) }
                GradientStop { position: 1; color: Theme.faded(Theme.orange, 0.01) }
            }
            PathPolyline { path: chart.areaPath }
        }
        ShapePath {
            strokeColor: Theme.chartLine
            strokeWidth: 2
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            capStyle: ShapePath.RoundCap
            PathPolyline { path: chart.linePath }
        }
    }

    // A count, not the points, as the model: a new reading then moves the markers instead of
    // making them anew.
    Repeater {
        objectName: "chartMarkers"
        model: chart.points.length
        Rectangle {
            required property int index
            readonly property point point: chart.points[index] ?? Qt.point(0, 0)
            width: 6
            height: 6
            radius: 3
            x: chart.xAt(point.x) - 3
            y: chart.yAt(point.y) - 3
            color: Theme.chartLine
        }
    }
}

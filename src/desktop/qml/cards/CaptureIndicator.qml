import QtQuick
import Lightwren

// A small spinner that turns three steps a second, or stands still where that costs too much: Qt
// Quick's own indicator animates at the display's full frame rate.
Item {
    id: indicator
    property bool running: false
    visible: running
    property color color: Theme.secondary
    readonly property int spokes: 8
    // A step is a frame, and where no GPU draws it a capture's steps cost more CPU than the reading:
    // there the spinner stands still.
    property bool stepping: Rendering.gpu
    // The spoke drawn strongest; steps only while the spinner can be seen.
    property int phase: 0
    readonly property bool turning: running && stepping && visible && Window.window !== null
                                    && Window.window.visibility !== Window.Hidden
                                    && Window.window.visibility !== Window.Minimized

    // No taller than the row's caption, so the row keeps its height when the indicator comes and goes.
    implicitWidth: 12
    implicitHeight: 12

    Timer {
        interval: 330
        repeat: true
        running: indicator.turning
        onTriggered: indicator.phase = (indicator.phase + 1) % indicator.spokes
    }

    Repeater {
        model: indicator.spokes
        Rectangle {
            required property int index
            readonly property int behind: (indicator.phase - index + indicator.spokes) % indicator.spokes
            x: (indicator.width - width) / 2
            y: 0
            width: Math.max(1.5, indicator.width * 0.14)
            height: indicator.height * 0.3
            radius: width / 2
            color: indicator.color
            opacity: 1 - behind * 0.1
            antialiasing: true
            transform: Rotation {
                origin.x: width / 2
                origin.y: indicator.height / 2
                angle: index * 360 / indicator.spokes
            }
        }
    }
}

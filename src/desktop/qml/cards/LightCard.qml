import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Lightwren

// The latest reading, large, beside the desk illustration; on a warm diagonal wash.
Item {
    id: card
    required property StudioModel model
    objectName: "lightCard"
    Layout.fillWidth: true
    implicitHeight: frame.implicitHeight
    implicitWidth: frame.implicitWidth

    LightPresenter {
        id: light
        model: card.model
    }

    Shape {
        anchors.fill: parent
        readonly property real r: 16
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: card.width; y1: 0
                x2: 0; y2: card.height
                GradientStop { position: 0; color: Qt.tint(Theme.controlBackground, Theme.faded(Theme.orange, 0.07)) }
                GradientStop { position: 1; color: Theme.controlBackground }
            }
            startX: 16; startY: 0
            PathLine { x: card.width - 16; y: 0 }
            PathArc { x: card.width; y: 16; radiusX: 16; radiusY: 16 }
            PathLine { x: card.width; y: card.height - 16 }
            PathArc { x: card.width - 16; y: card.height; radiusX: 16; radiusY: 16 }
            PathLine { x: 16; y: card.height }
            PathArc { x: 0; y: card.height - 16; radiusX: 16; radiusY: 16 }
            PathLine { x: 0; y: 16 }
            PathArc { x: 16; y: 0; radiusX: 16; radiusY: 16 }
        }
    }

    Card {
        id: frame
        width: card.width
        padding: 22
        color: "transparent"

        RowLayout {
            objectName: "lightCardHeading"
            Layout.fillWidth: true
            IconLabel {
                symbol: "sun.max"
                text: qsTr("IMAGE BRIGHTNESS")
                pixelSize: 10
                weight: Font.DemiBold
                label.font.letterSpacing: 1.2
            }
            Item { Layout.fillWidth: true }
            CaptureIndicator {
                objectName: "captureIndicator"
                running: light.capturing
                Layout.alignment: Qt.AlignVCenter
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 8
                RowLayout {
                    spacing: 3
                    Label {
                        objectName: "lightValue"
                        text: light.valueText
                        font.pixelSize: 56
                        font.weight: Font.Light
                        color: Theme.primary
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        objectName: "lightPercentSign"
                        visible: light.hasReading
                        text: "%"
                        font.pixelSize: Theme.title2
                        color: Theme.secondary
                        Layout.alignment: Qt.AlignBaseline
                    }
                }
                Label {
                    objectName: "lightHeadline"
                    Layout.fillWidth: true
                    text: light.headline
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    wrapMode: Text.WordWrap
                }
                Label {
                    objectName: "lightCallout"
                    Layout.fillWidth: true
                    text: light.callout
                    font.pixelSize: Theme.callout
                    color: Theme.secondary
                    wrapMode: Text.WordWrap
                }
            }
            DeskIllustration {
                objectName: "lightIllustration"
                Layout.preferredWidth: 130
                Layout.preferredHeight: 125
                level: light.illustrationLevel
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        RowLayout {
            objectName: "lastReadingRow"
            visible: light.hasReading
            Layout.fillWidth: true
            IconLabel { symbol: "clock"; text: qsTr("Last reading") }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "lastReadingTime"
                text: light.lastReadingTime
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
        }
        IconLabel {
            objectName: "cameraRestsLabel"
            visible: !light.hasReading
            symbol: "camera"
            text: qsTr("Camera stays off until you start")
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The overview: the room's light at a glance.
ColumnLayout {
    id: page
    required property StudioModel model
    spacing: 18

    Card {
        RowLayout {
            spacing: 20
            DeskIllustration {
                Layout.preferredWidth: 130
                Layout.preferredHeight: 125
                level: page.model.latest !== undefined ? page.model.latest.luma : 0.5
            }
            ColumnLayout {
                spacing: 6
                Label {
                    text: "Room light"
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Label {
                    text: page.model.status
                    font.pixelSize: Theme.body
                    color: Theme.secondary
                }
            }
        }
    }

    Card {
        Label {
            text: "Session"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Label {
            text: page.model.controlStatus
            font.pixelSize: Theme.body
            color: Theme.secondary
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The session's readings.
ColumnLayout {
    id: page
    required property StudioModel model
    spacing: 18

    Card {
        Label {
            text: "Readings"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Label {
            text: page.model.readings.length + " in this session"
            font.pixelSize: Theme.body
            color: Theme.secondary
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// Camera, rhythm and brightness range.
ColumnLayout {
    id: page
    required property StudioModel model
    spacing: 18

    Card {
        Label {
            text: "Sampling"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Label {
            text: "Every " + page.model.interval + " s for " + page.model.sessionMinutes + " min"
            font.pixelSize: Theme.body
            color: Theme.secondary
        }
    }
}

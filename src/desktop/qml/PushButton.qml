import QtQuick
import QtQuick.Controls
import Lightwren

// A push button with room beside its label, and an edge that reads on a card.
Button {
    id: button
    // The style leaves 4 px beside the text, which crowds it against the edge.
    horizontalPadding: 12
    ControlEdge { control: button }
}

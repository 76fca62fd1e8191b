import QtQuick
import QtQuick.Controls
import Lightwren

// A picker whose choice ends in "…" (and shows whole in its tooltip) when it is wider than the
// picker, and whose list is as wide as its longest choice. `model` is a list of texts.
ComboBox {
    id: box
    // Locked (during a session), the choice in force stays readable.
    palette.disabled.text: Theme.secondary
    palette.disabled.buttonText: Theme.secondary

    contentItem: Label {
        leftPadding: 4 - box.padding
        rightPadding: 4 - box.padding
        text: box.displayText
        font: box.font
        color: box.palette.buttonText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    ToolTip.visible: hovered && contentItem.truncated
    ToolTip.text: displayText
    ToolTip.delay: 500

    FontMetrics {
        id: metrics
        font: box.font
    }
    // Wider than the picker when a choice needs it, its right edge on the picker's: the pickers sit
    // at the right of their cards.
    readonly property real widestChoice: {
        let widest = 0
        for (const choice of (model ?? []))
            widest = Math.max(widest, metrics.advanceWidth(String(choice)))
        return Math.ceil(widest)
    }
    popup.width: Math.max(width, widestChoice + 2 * 12 + 8)
    popup.x: width - popup.width

    ControlEdge { control: box }
}

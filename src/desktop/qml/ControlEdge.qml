import QtQuick
import QtQuick.Templates as T

// The style draws a button's or picker's edge a shade off the window colour, which stays under 3:1
// against a card in both appearances. While the control can be used its edge takes the outline
// colour (the focus ring's while it has keyboard focus); a disabled one keeps the style's faint edge.
Binding {
    required property T.Control control
    when: control.enabled && control.background !== null
    target: control.background ? control.background.border : null
    property: "color"
    value: control.visualFocus ? Theme.focusRing : Theme.controlOutline
}

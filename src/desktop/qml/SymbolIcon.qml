import QtQuick
import QtQuick.Controls.impl

// An icon named by its symbol, tinted with `color`.
IconImage {
    property string symbol
    property int size: 16
    source: symbol.length > 0 ? "image://symbol/" + symbol : ""
    sourceSize: Qt.size(size, size)
    color: Theme.primary
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// Help → About Lightwren: a window of its own, as desktop programs have one.
ApplicationWindow {
    id: about
    objectName: "aboutWindow"
    title: qsTr("About Lightwren")
    flags: Qt.Dialog
    width: 520
    height: Math.max(content.implicitHeight + 48, 300)
    minimumWidth: 420
    minimumHeight: content.implicitHeight + 48
    color: Theme.window
    visible: false

    AboutPresenter { id: presenter }
    // Each time it opens the keyboard starts on Close, so Space or Enter dismisses it.
    onVisibleChanged: if (visible) closeButton.forceActiveFocus()

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: about.close()
    }

    component Heading: Label {
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.primary
    }
    component Body: Label {
        Layout.fillWidth: true
        font.pixelSize: Theme.body
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10

        RowLayout {
            spacing: 14
            Image {
                source: "qrc:/qt/qml/Lightwren/icons/lightwren.svg"
                sourceSize: Qt.size(56, 56)
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
            }
            ColumnLayout {
                spacing: 2
                Label {
                    text: "Lightwren"
                    font.pixelSize: Theme.title2
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Label {
                    objectName: "aboutVersion"
                    text: presenter.releaseBuild ? presenter.version : presenter.version + " · " + qsTr("testing build")
                    font.pixelSize: Theme.body
                    color: Theme.secondary
                }
            }
        }
        Body {
            text: qsTr("Lets external monitors follow the light of the room, measured through the webcam and set over DDC/CI.")
            color: Theme.primary
        }
        Body {
            objectName: "aboutLicence"
            text: presenter.licence
        }
        Body {
            objectName: "aboutSource"
            text: presenter.source
        }
        Heading {
            Layout.topMargin: 6
            text: qsTr("What it keeps on this computer")
        }
        Repeater {
            model: presenter.storedFiles
            ColumnLayout {
                required property var modelData
                objectName: "storedFile"
                Layout.fillWidth: true
                spacing: 1
                Body {
                    text: modelData.what
                    color: Theme.primary
                }
                Body {
                    visible: text !== ""
                    text: modelData.path
                    font.family: "monospace"
                    font.pixelSize: Theme.caption
                    // A path is one long word; it may break anywhere, the words above may not.
                    wrapMode: Text.WrapAnywhere
                }
            }
        }
        Item { Layout.fillHeight: true }
        PushButton {
            id: closeButton
            objectName: "aboutClose"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Close")
            focus: true
            onClicked: about.close()
        }
    }
}

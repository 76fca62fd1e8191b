import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// Brand, the page list bound to the model's `page`, and the privacy note.
Rectangle {
    id: sidebar
    required property StudioModel model
    required property HeaderPresenter presenter
    color: Theme.sidebar
    // What its texts need on one line; the window gives it that within its limits.
    implicitWidth: content.implicitWidth

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 24

        // Every text wraps or ends in "…" within the sidebar: a wordier language must not push the
        // page list and the note past its edge.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 10
            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 10
                color: Theme.faded(Theme.orange, 0.1)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "sun.max.fill"
                    size: 22
                    color: Theme.orange
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "Lightwren"
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Made for your desk")
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
            }
        }

        ListView {
            id: pageList
            objectName: "pageList"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            implicitHeight: contentHeight
            interactive: false
            spacing: 2
            model: sidebar.presenter.pages
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool selected: sidebar.model.page === modelData.page
                objectName: "page-" + modelData.page
                width: ListView.view.width
                height: 32
                highlighted: selected
                // Reached by Tab like every other control; Space or Enter opens the page.
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                onClicked: sidebar.model.page = modelData.page
                Accessible.name: modelData.label
                background: Rectangle {
                    radius: 6
                    color: row.selected ? Theme.faded(Theme.primary, Theme.dark ? 0.14 : 0.1)
                                        : row.hovered ? Theme.faded(Theme.primary, 0.05) : "transparent"
                    border.width: row.visualFocus ? 2 : 0
                    border.color: Theme.focusRing
                }
                contentItem: RowLayout {
                    spacing: 8
                    SymbolIcon {
                        symbol: row.modelData.symbol
                        size: 16
                        color: Theme.orange
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.label
                        elide: Text.ElideRight
                        font.pixelSize: Theme.body
                        color: Theme.primary
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                SymbolIcon { symbol: "lock.shield"; size: 14; Layout.alignment: Qt.AlignTop }
                Label {
                    objectName: "privacyNote"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("On this computer. Only.")
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.primary
                }
            }
            Label {
                Layout.fillWidth: true
                // Not counted in the sidebar's width: a wrapping text measures its two lines as one.
                Layout.preferredWidth: 0
                wrapMode: Text.WordWrap
                text: qsTr("No accounts. No uploads.\nNo saved camera footage.")
                font.pixelSize: Theme.caption
                lineHeightMode: Text.FixedHeight
                lineHeight: Theme.caption + 6
                color: Theme.secondary
            }
            AboutPresenter { id: build }
            Label {
                objectName: "testingBuildNote"
                Layout.topMargin: 6
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                visible: !build.releaseBuild
                text: qsTr("LOCAL TESTING BUILD")
                font.pixelSize: 10
                font.weight: Font.Medium
                font.letterSpacing: 1.2
                color: Theme.secondary
            }
        }
    }
}

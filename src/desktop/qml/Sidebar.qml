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

    ColumnLayout {
        anchors.fill: parent
        spacing: 24

        RowLayout {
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
                spacing: 2
                Label {
                    text: "Lightwren"
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Label {
                    text: qsTr("Made for your desk")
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
                        font.pixelSize: Theme.body
                        color: Theme.primary
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.margins: 20
            spacing: 8
            RowLayout {
                spacing: 6
                SymbolIcon { symbol: "lock.shield"; size: 14 }
                Label {
                    text: qsTr("On this computer. Only.")
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.primary
                }
            }
            Label {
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The main window: sidebar and detail column, toolbar and menus. Pages get the model as `model`.
ApplicationWindow {
    id: window
    objectName: "main"
    required property StudioModel model
    // The application shell: quit handling and the window's own lifecycle. Absent in view tests.
    property QtObject shell: null

    width: 1060
    height: 760
    minimumWidth: 940
    minimumHeight: 650
    title: model.page
    color: Theme.window
    visible: true

    HeaderPresenter {
        id: presenter
        model: window.model
    }

    function quit() {
        if (window.shell)
            window.shell.requestQuit()
        else
            Qt.quit()
    }

    menuBar: MenuBar {
        Menu {
            title: "Lightwren"
            Action {
                objectName: "preferencesAction"
                text: "Preferences…"
                shortcut: "Ctrl+,"
                onTriggered: window.model.page = "Preferences"
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "Quit Lightwren"
                shortcut: StandardKey.Quit
                onTriggered: window.quit()
            }
        }
        Menu {
            title: "File"
            Action {
                text: "Close Window"
                shortcut: StandardKey.Close
                onTriggered: window.close()
            }
        }
        Menu {
            title: "Session"
            Action {
                objectName: "sessionAction"
                text: presenter.sessionActionLabel
                shortcut: "Ctrl+R"
                enabled: presenter.sessionToggleEnabled
                onTriggered: presenter.toggleSession()
            }
            Action {
                objectName: "exportAction"
                text: "Export Readings…"
                shortcut: "Ctrl+Shift+E"
                enabled: presenter.exportEnabled
                onTriggered: window.model.exportReadings()
            }
            Action {
                objectName: "refreshCamerasAction"
                text: "Refresh Cameras"
                enabled: presenter.refreshCamerasEnabled
                onTriggered: window.model.refreshCameras()
            }
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 12
            spacing: 8
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "exportButton"
                text: "Export Readings"
                icon.source: "image://symbol/square.and.arrow.up"
                icon.color: enabled ? Theme.primary : Theme.secondary
                display: AbstractButton.TextBesideIcon
                enabled: presenter.exportEnabled
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Export numeric readings as JSON"
                onClicked: window.model.exportReadings()
            }
            Button {
                objectName: "session-toggle"
                Accessible.name: "session-toggle"
                text: presenter.sessionActionLabel
                icon.source: "image://symbol/" + presenter.sessionToggleSymbol
                display: AbstractButton.TextBesideIcon
                highlighted: true
                enabled: presenter.sessionToggleEnabled
                onClicked: presenter.toggleSession()
            }
        }
    }

    SplitView {
        anchors.fill: parent

        Sidebar {
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 210
            SplitView.maximumWidth: 250
            model: window.model
            presenter: presenter
        }

        ScrollView {
            id: detail
            objectName: "detail"
            SplitView.fillWidth: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Item {
                width: detail.availableWidth
                implicitHeight: column.implicitHeight + 56

                ColumnLayout {
                    id: column
                    width: Math.min(parent.width - 56, 1140)
                    x: (parent.width - width) / 2
                    y: 28
                    spacing: 22

                    PageHeader {
                        Layout.fillWidth: true
                        presenter: presenter
                    }
                    MessageBanner {
                        objectName: "banner"
                        Layout.fillWidth: true
                        visible: presenter.bannerShown
                        model: window.model
                        presenter: presenter
                    }
                    Loader {
                        id: pageLoader
                        objectName: "pageLoader"
                        Layout.fillWidth: true
                        sourceComponent: presenter.pageContent === "Readings" ? readingsPage
                                       : presenter.pageContent === "Preferences" ? preferencesPage
                                       : overviewPage
                    }
                }
            }
        }
    }

    Component {
        id: overviewPage
        OverviewPage { objectName: "OverviewPage"; model: window.model }
    }
    Component {
        id: readingsPage
        ReadingsPage { objectName: "ReadingsPage"; model: window.model }
    }
    Component {
        id: preferencesPage
        PreferencesPage { objectName: "PreferencesPage"; model: window.model }
    }
}

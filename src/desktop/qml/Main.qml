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
    // For tests and the self-checks, which reach the menu commands through these.
    readonly property alias preferencesAction: preferencesAction
    readonly property alias quitAction: quitAction
    readonly property alias sessionAction: sessionAction
    readonly property alias exportAction: exportAction
    readonly property alias refreshCamerasAction: refreshCamerasAction

    width: 1060
    height: 760
    minimumWidth: 940
    minimumHeight: 650
    title: presenter.pageName
    color: Theme.window
    visible: true
    // Controls take type-specific palettes from the platform unless the window sets one; setting it
    // from the application palette keeps menus and toolbar in the same appearance as the rest.
    // Each group on its own: a role set for all groups would override the disabled one.
    palette.active.window: Theme.palette.window
    palette.inactive.window: Theme.palette.window
    palette.disabled.window: Theme.palette.window
    palette.active.windowText: Theme.palette.windowText
    palette.inactive.windowText: Theme.palette.windowText
    palette.disabled.windowText: Theme.faded(Theme.palette.windowText, 0.4)
    palette.active.base: Theme.palette.base
    palette.inactive.base: Theme.palette.base
    palette.disabled.base: Theme.palette.base
    palette.active.alternateBase: Theme.palette.alternateBase
    palette.inactive.alternateBase: Theme.palette.alternateBase
    palette.disabled.alternateBase: Theme.palette.alternateBase
    palette.active.text: Theme.palette.text
    palette.inactive.text: Theme.palette.text
    palette.disabled.text: Theme.faded(Theme.palette.text, 0.4)
    palette.active.button: Theme.palette.button
    palette.inactive.button: Theme.palette.button
    palette.disabled.button: Theme.palette.button
    palette.active.buttonText: Theme.palette.buttonText
    palette.inactive.buttonText: Theme.palette.buttonText
    palette.disabled.buttonText: Theme.faded(Theme.palette.buttonText, 0.4)
    palette.active.highlight: Theme.palette.highlight
    palette.inactive.highlight: Theme.palette.highlight
    palette.disabled.highlight: Theme.palette.highlight
    palette.active.highlightedText: Theme.palette.highlightedText
    palette.inactive.highlightedText: Theme.palette.highlightedText
    palette.disabled.highlightedText: Theme.palette.highlightedText
    palette.active.placeholderText: Theme.palette.placeholderText
    palette.inactive.placeholderText: Theme.palette.placeholderText
    palette.disabled.placeholderText: Theme.palette.placeholderText
    palette.active.mid: Theme.palette.mid
    palette.inactive.mid: Theme.palette.mid
    palette.disabled.mid: Theme.palette.mid
    palette.active.midlight: Theme.palette.midlight
    palette.inactive.midlight: Theme.palette.midlight
    palette.disabled.midlight: Theme.palette.midlight
    palette.active.dark: Theme.palette.dark
    palette.inactive.dark: Theme.palette.dark
    palette.disabled.dark: Theme.palette.dark
    palette.active.light: Theme.palette.light
    palette.inactive.light: Theme.palette.light
    palette.disabled.light: Theme.palette.light
    palette.active.shadow: Theme.palette.shadow
    palette.inactive.shadow: Theme.palette.shadow
    palette.disabled.shadow: Theme.palette.shadow
    palette.active.toolTipBase: Theme.palette.base
    palette.inactive.toolTipBase: Theme.palette.base
    palette.disabled.toolTipBase: Theme.palette.base
    palette.active.toolTipText: Theme.palette.text
    palette.inactive.toolTipText: Theme.palette.text
    palette.disabled.toolTipText: Theme.palette.text

    onClosing: {
        if (window.shell)
            window.shell.windowClosed()
    }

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

    // Items show their shortcut at the trailing edge, as desktop menus do.
    component CommandMenu: Menu {
        delegate: Component {
            MenuItem {
                id: item
                objectName: action ? action.objectName + "Item" : ""
                readonly property string shortcutText: action && action.shortcut ? String(action.shortcut) : ""
                contentItem: RowLayout {
                    spacing: 24
                    Label {
                        Layout.fillWidth: true
                        text: item.text
                        font: item.font
                        color: item.highlighted ? item.palette.highlightedText : item.palette.text
                    }
                    Label {
                        objectName: "shortcut"
                        visible: item.shortcutText.length > 0
                        text: item.shortcutText
                        font: item.font
                        color: item.highlighted ? item.palette.highlightedText : item.palette.text
                        opacity: item.highlighted ? 1 : 0.75
                    }
                }
            }
        }
    }

    menuBar: MenuBar {
        // Closed with Escape under the pointer, a menu leaves the bar holding its title highlighted
        // even after the pointer leaves; the title lets go once its menu is closed and the pointer gone.
        delegate: Component {
            MenuBarItem {
                id: title
                onHoveredChanged: title.release()
                Connections {
                    target: title.menu
                    function onClosed() { title.release() }
                }
                function release() {
                    if (!title.hovered && !(title.menu && title.menu.visible))
                        title.highlighted = false
                }
            }
        }
        CommandMenu {
            title: "Lightwren"
            Action {
                id: preferencesAction
                objectName: "preferencesAction"
                text: "Preferences…"
                shortcut: "Ctrl+,"
                onTriggered: window.model.page = "preferences"
            }
            MenuSeparator {}
            Action {
                id: quitAction
                objectName: "quitAction"
                text: "Quit Lightwren"
                shortcut: "Ctrl+Q"
                onTriggered: window.quit()
            }
        }
        CommandMenu {
            title: "File"
            Action {
                text: "Close Window"
                shortcut: "Ctrl+W"
                onTriggered: window.close()
            }
        }
        CommandMenu {
            title: "Session"
            Action {
                id: sessionAction
                objectName: "sessionAction"
                text: presenter.sessionActionLabel
                shortcut: "Ctrl+R"
                enabled: presenter.sessionToggleEnabled
                onTriggered: presenter.toggleSession()
            }
            Action {
                id: exportAction
                objectName: "exportAction"
                text: "Export Readings…"
                shortcut: "Ctrl+Shift+E"
                enabled: presenter.exportEnabled
                onTriggered: window.model.exportReadings()
            }
            Action {
                id: refreshCamerasAction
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
                icon.color: enabled ? window.palette.buttonText : window.palette.disabled.buttonText
                display: AbstractButton.TextBesideIcon
                enabled: presenter.exportEnabled
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Export numeric readings as JSON"
                onClicked: window.model.exportReadings()
            }
            Button {
                objectName: "session-toggle"
                text: presenter.sessionActionLabel
                icon.source: "image://symbol/" + presenter.sessionToggleSymbol
                icon.color: enabled ? window.palette.highlightedText : window.palette.disabled.buttonText
                display: AbstractButton.TextBesideIcon
                enabled: presenter.sessionToggleEnabled
                // The prominent style: filled with the accent colour while it can be pressed.
                // Darker than the accent: the style lightens a filled button, and white text on the
                // plain accent barely reads.
                palette.active.button: Qt.darker(window.palette.highlight, 1.5)
                palette.inactive.button: Qt.darker(window.palette.highlight, 1.5)
                palette.active.buttonText: window.palette.highlightedText
                palette.inactive.buttonText: window.palette.highlightedText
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
                        sourceComponent: presenter.pageContent === "readings" ? readingsPage
                                       : presenter.pageContent === "preferences" ? preferencesPage
                                       : overviewPage
                        // A page opens at its top, not at the scroll position of the one before.
                        onLoaded: {
                            detail.contentItem.cancelFlick()
                            detail.contentItem.contentY = 0
                        }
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

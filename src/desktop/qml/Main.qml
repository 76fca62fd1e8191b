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
    readonly property alias aboutAction: aboutAction
    readonly property alias aboutWindow: aboutWindow

    width: 1060
    height: 760
    // Fits a 1920×1080 screen at 200 % with a desktop's top bar and the window's own title bar;
    // the detail column scrolls.
    minimumWidth: 940
    minimumHeight: 460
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
    // Quieter than a usable button's where the appearance gives one (see the application palette).
    palette.disabled.button: Theme.disabledPalette.button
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

    // "&File" → "File" with the F underlined; "&&" is a plain ampersand.
    function mnemonicMarkup(text) {
        const escaped = text.replace(/&&/g, "\u0001").replace(/</g, "&lt;")
        return escaped.replace(/&(.)/, "<u>$1</u>").replace(/\u0001/g, "&amp;")
    }

    // The letter after a single "&", lower case; empty when there is none.
    function mnemonicKey(text) {
        const match = text.replace(/&&/g, "").match(/&(.)/)
        return match ? match[1].toLowerCase() : ""
    }

    // Items show their mnemonic and, at the trailing edge, their shortcut, as desktop menus do.
    // In an open menu the bare letter runs its item.
    component CommandMenu: Menu {
        id: commandMenu
        // As wide as its widest item with that item's shortcut: the style keeps its own fixed width.
        readonly property real widestItem: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const shown = itemAt(i)
                if (shown)
                    widest = Math.max(widest, shown.implicitWidth)
            }
            return widest
        }
        width: Math.max(implicitWidth, widestItem + leftPadding + rightPadding)
        delegate: Component {
            MenuItem {
                id: item
                objectName: action ? action.objectName + "Item" : ""
                Shortcut {
                    sequence: window.mnemonicKey(item.text)
                    enabled: commandMenu.opened && item.enabled && sequence !== ""
                    onActivated: {
                        commandMenu.dismiss()
                        if (item.action)
                            item.action.trigger(item)
                    }
                }
                readonly property string shortcutText: action && action.shortcut
                    ? String(action.shortcut).replace("PgUp", "Page Up").replace("PgDown", "Page Down") : ""
                // The text, the gap and the shortcut: the style counts only its own content.
                implicitWidth: leftPadding + rightPadding + words.implicitWidth
                               + (keys.visible ? row.spacing + keys.implicitWidth : 0)
                contentItem: RowLayout {
                    id: row
                    spacing: 24
                    Label {
                        id: words
                        objectName: "label"
                        Layout.fillWidth: true
                        text: window.mnemonicMarkup(item.text)
                        textFormat: Text.StyledText
                        font: item.font
                        color: !item.enabled ? item.palette.disabled.text
                             : item.highlighted ? item.palette.highlightedText : item.palette.text
                    }
                    Label {
                        id: keys
                        objectName: "shortcut"
                        visible: item.shortcutText.length > 0
                        text: item.shortcutText
                        font: item.font
                        color: !item.enabled ? item.palette.disabled.text
                             : item.highlighted ? item.palette.highlightedText : item.palette.text
                        opacity: item.highlighted || !item.enabled ? 1 : 0.75
                    }
                }
            }
        }
    }

    // The pages in sidebar order, for the View menu and the page shortcuts.
    readonly property var pageOrder: presenter.pages.map(p => p.page)
    function showPageAt(index) {
        const count = window.pageOrder.length
        window.model.page = window.pageOrder[((index % count) + count) % count]
    }
    function stepPage(step) {
        const current = window.pageOrder.indexOf(presenter.pageContent)
        window.showPageAt((current < 0 ? 0 : current) + step)
    }
    // F10 opens the first menu, as desktop programs do; the arrow keys go on from there.
    function openMenuBar() {
        const bar = window.menuBar
        if (bar && bar.count > 0)
            bar.itemAt(0).triggered()
    }

    Shortcut {
        sequence: "F10"
        onActivated: window.openMenuBar()
    }

    AboutWindow {
        id: aboutWindow
        transientParent: window
        // A window of its own takes the platform's palette otherwise: a light button in dark mode.
        palette: window.palette
    }

    menuBar: MenuBar {
        // Closed with Escape under the pointer, a menu leaves the bar holding its title highlighted
        // even after the pointer leaves; the title lets go once its menu is closed and the pointer gone.
        delegate: Component {
            MenuBarItem {
                id: title
                objectName: menu ? menu.objectName + "Title" : ""
                onHoveredChanged: title.release()
                contentItem: Label {
                    text: window.mnemonicMarkup(title.text)
                    textFormat: Text.StyledText
                    font: title.font
                    color: title.highlighted ? title.palette.highlightedText : title.palette.buttonText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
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
            objectName: "fileMenu"
            title: qsTr("&File")
            Action {
                id: exportAction
                objectName: "exportAction"
                text: qsTr("&Export Readings…")
                shortcut: "Ctrl+Shift+E"
                enabled: presenter.exportEnabled
                onTriggered: window.model.exportReadings()
            }
            MenuSeparator {}
            Action {
                id: closeAction
                objectName: "closeAction"
                text: qsTr("&Close Window")
                shortcut: "Ctrl+W"
                onTriggered: window.close()
            }
            Action {
                id: quitAction
                objectName: "quitAction"
                text: qsTr("&Quit")
                shortcut: "Ctrl+Q"
                onTriggered: window.quit()
            }
        }
        CommandMenu {
            objectName: "editMenu"
            title: qsTr("&Edit")
            Action {
                id: preferencesAction
                objectName: "preferencesAction"
                text: qsTr("&Preferences…")
                shortcut: "Ctrl+,"
                onTriggered: window.model.page = "preferences"
            }
        }
        CommandMenu {
            objectName: "sessionMenu"
            title: qsTr("&Session")
            Action {
                id: sessionAction
                objectName: "sessionAction"
                // The label changes with the state; its first letter stays the mnemonic.
                text: "&" + presenter.sessionActionLabel
                shortcut: "Ctrl+R"
                enabled: presenter.sessionToggleEnabled
                onTriggered: presenter.toggleSession()
            }
            Action {
                id: refreshCamerasAction
                objectName: "refreshCamerasAction"
                text: qsTr("&Refresh Cameras")
                enabled: presenter.refreshCamerasEnabled
                onTriggered: window.model.refreshCameras()
            }
        }
        CommandMenu {
            objectName: "viewMenu"
            title: qsTr("&View")
            Action {
                objectName: "showOverviewAction"
                text: qsTr("&Overview")
                shortcut: "Ctrl+1"
                checkable: true
                checked: presenter.pageContent === "overview"
                onTriggered: window.showPageAt(0)
            }
            Action {
                objectName: "showReadingsAction"
                text: qsTr("&Readings")
                shortcut: "Ctrl+2"
                checkable: true
                checked: presenter.pageContent === "readings"
                onTriggered: window.showPageAt(1)
            }
            Action {
                objectName: "showPreferencesAction"
                text: qsTr("&Preferences")
                shortcut: "Ctrl+3"
                checkable: true
                checked: presenter.pageContent === "preferences"
                onTriggered: window.showPageAt(2)
            }
            MenuSeparator {}
            Action {
                objectName: "nextPageAction"
                text: qsTr("&Next Page")
                shortcut: "Ctrl+PgDown"
                onTriggered: window.stepPage(1)
            }
            Action {
                objectName: "previousPageAction"
                text: qsTr("Pre&vious Page")
                shortcut: "Ctrl+PgUp"
                onTriggered: window.stepPage(-1)
            }
        }
        CommandMenu {
            objectName: "helpMenu"
            title: qsTr("&Help")
            Action {
                id: aboutAction
                objectName: "aboutAction"
                text: qsTr("&About Lightwren")
                onTriggered: {
                    // Over the window, where no window manager places it (one that does moves it).
                    if (!aboutWindow.visible) {
                        aboutWindow.x = window.x + Math.round((window.width - aboutWindow.width) / 2)
                        aboutWindow.y = window.y + Math.max(0, Math.round((window.height - aboutWindow.height) / 3))
                    }
                    aboutWindow.show()
                    aboutWindow.raise()
                    aboutWindow.requestActivate()
                }
            }
        }
    }

    header: ToolBar {
        // The filled session button otherwise touches the bar's edges.
        topPadding: 4
        bottomPadding: 4
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 12
            spacing: 8
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "exportButton"
                text: qsTr("Export Readings")
                icon.source: "image://symbol/square.and.arrow.up"
                icon.color: enabled ? window.palette.buttonText : window.palette.disabled.buttonText
                display: AbstractButton.TextBesideIcon
                enabled: presenter.exportEnabled
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Export numeric readings as JSON")
                onClicked: window.model.exportReadings()
            }
            Button {
                objectName: "session-toggle"
                text: presenter.sessionActionLabel
                icon.source: "image://symbol/" + presenter.sessionToggleSymbol
                icon.color: enabled ? Theme.prominentText : window.palette.disabled.buttonText
                display: AbstractButton.TextBesideIcon
                enabled: presenter.sessionToggleEnabled
                // The prominent style, drawn here rather than by the style, which lightens a filled
                // button until its label no longer reads: the fill is the one the contrast test checks.
                palette.active.buttonText: Theme.prominentText
                palette.inactive.buttonText: Theme.prominentText
                background: Rectangle {
                    objectName: "sessionToggleFill"
                    implicitWidth: 80
                    implicitHeight: 28
                    radius: 5
                    color: parent.enabled ? (parent.down ? Qt.darker(Theme.prominentFill, 1.15) : Theme.prominentFill)
                                          : Theme.faded(Theme.primary, 0.08)
                    border.width: parent.enabled ? 0 : 1
                    border.color: Theme.faded(Theme.primary, 0.2)
                }
                onClicked: presenter.toggleSession()
                // The style's ring is the accent on an accent fill; this one sits outside, on the bar.
                Rectangle {
                    objectName: "sessionToggleFocusRing"
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 5
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.focusRing
                    visible: parent.visualFocus
                }
            }
        }
    }

    // A control reached by Tab below or above the visible part of the page scrolls into view.
    Connections {
        target: window
        function onActiveFocusItemChanged() { window.revealFocus() }
    }
    function revealFocus() {
        const item = window.activeFocusItem
        const flickable = detail.contentItem
        if (!item || !flickable || !item.visible)
            return
        let ancestor = item.parent
        while (ancestor && ancestor !== flickable.contentItem)
            ancestor = ancestor.parent
        if (!ancestor)
            return
        const margin = 16
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        const bottom = top + item.height
        const maxY = Math.max(0, flickable.contentHeight - flickable.height)
        if (top - margin < flickable.contentY)
            flickable.contentY = Math.max(0, top - margin)
        else if (bottom + margin > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(maxY, bottom + margin - flickable.height)
    }

    SplitView {
        anchors.fill: parent

        Sidebar {
            objectName: "sidebar"
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: Math.min(250, Math.max(210, implicitWidth))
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

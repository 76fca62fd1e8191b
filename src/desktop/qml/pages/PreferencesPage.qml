import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The few settings: tray, brightness range, sensor test, camera access, the monitors.
ColumnLayout {
    id: page
    required property StudioModel model
    spacing: 18

    PreferencesPresenter {
        id: preferences
        model: page.model
    }
    // What the desktop offers (a tray, camera settings) is asked each time the page is drawn.
    Component.onCompleted: preferences.refreshDesktop()

    component Title: Label {
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.primary
    }
    component Explanation: Label {
        Layout.fillWidth: true
        font.pixelSize: Theme.callout
        color: Theme.secondary
        wrapMode: Text.WordWrap
    }
    component RangeRow: RowLayout {
        id: rangeRow
        property alias name: name.text
        property alias valueText: valueLabel.text
        property alias slider: slider
        signal moved(real value)
        Layout.fillWidth: true
        spacing: 8
        Label {
            id: name
            // Both rows' names take the wider one's width, at least 140, so the sliders line up
            // and a longer name never runs under its slider.
            Layout.preferredWidth: Math.max(140, page.rangeNameWidth)
            font.pixelSize: Theme.body
            color: Theme.primary
        }
        Slider {
            id: slider
            Layout.fillWidth: true
            // Dragging stays continuous; an arrow key moves a whole point.
            stepSize: 1
            // Qualified: a bare `value` here would find an id before the slider's own property.
            onMoved: rangeRow.moved(slider.value)
            // The style's handle is a shade off a dark card; this one's edge reads in both appearances.
            handle: Rectangle {
                objectName: "sliderHandle"
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + (slider.availableHeight - height) / 2
                implicitWidth: 16
                implicitHeight: 16
                radius: 8
                color: slider.pressed ? Theme.faded(Theme.primary, 0.12) : Theme.controlBackground
                border.width: slider.visualFocus ? 2 : 1
                border.color: !slider.enabled ? Theme.disabledText
                            : slider.visualFocus ? Theme.focusRing : Theme.controlOutline
            }
        }
        Label {
            id: valueLabel
            Layout.preferredWidth: 45
            horizontalAlignment: Text.AlignRight
            font.pixelSize: Theme.body
            color: Theme.primary
        }
    }

    Card {
        objectName: "workspaceCard"
        Title { text: qsTr("Workspace") }
        ToggleSwitch {
            objectName: "showMenuBar"
            text: qsTr("Show Lightwren in the system tray")
            checked: page.model.showMenuBar
            onToggled: {
                page.model.showMenuBar = checked
                preferences.refreshDesktop()
            }
        }
        Explanation {
            objectName: "trayNote"
            text: preferences.trayNote
            color: preferences.trayNoteIsWarning ? Theme.warningText : Theme.secondary
        }
        ToggleSwitch {
            objectName: "followAtLogin"
            text: qsTr("Follow the room from login")
            checked: preferences.followAtLogin
            onToggled: {
                preferences.setFollowAtLogin(checked)
                checked = Qt.binding(() => preferences.followAtLogin)
            }
        }
        Explanation {
            objectName: "followAtLoginError"
            visible: text !== ""
            text: preferences.followAtLoginError
            color: Theme.warningText
        }
        Explanation {
            text: qsTr("Sessions stop when their time is up, or run until stopped. Following from login starts a session when you log in, hidden in the system tray where there is one. Sleep stops sampling until the computer wakes; a locked screen pauses it.")
        }
    }

    readonly property real rangeNameWidth: Math.ceil(Math.max(dimName.advanceWidth, brightName.advanceWidth))
    TextMetrics { id: dimName; font.pixelSize: Theme.body; text: qsTr("Dim-room target") }
    TextMetrics { id: brightName; font.pixelSize: Theme.body; text: qsTr("Bright-room target") }

    Card {
        objectName: "brightnessRangeCard"
        Title { text: qsTr("Brightness range") }
        RangeRow {
            objectName: "dimRoomTarget"
            name: dimName.text
            valueText: preferences.dimText
            slider.from: preferences.dimFrom
            slider.to: preferences.dimTo
            slider.value: preferences.dimValue
            slider.enabled: preferences.rangeAdjustable
            onMoved: value => {
                preferences.setDim(value)
                slider.value = Qt.binding(() => preferences.dimValue)
            }
        }
        RangeRow {
            objectName: "brightRoomTarget"
            name: brightName.text
            valueText: preferences.brightText
            slider.from: preferences.brightFrom
            slider.to: preferences.brightTo
            slider.value: preferences.brightValue
            slider.enabled: preferences.rangeAdjustable
            onMoved: value => {
                preferences.setBright(value)
                slider.value = Qt.binding(() => preferences.brightValue)
            }
        }
        Explanation {
            text: qsTr("Auto brightness stays inside this range. Changes are limited to 20 percentage points per reading to avoid sudden jumps.")
        }
    }

    Card {
        objectName: "learningCard"
        Title { text: qsTr("Learning") }
        ToggleSwitch {
            objectName: "learnFromChanges"
            text: qsTr("Learn from my changes")
            checked: preferences.learnFromChanges
            onToggled: {
                preferences.setLearnFromChanges(checked)
                checked = Qt.binding(() => preferences.learnFromChanges)
            }
        }
        Repeater {
            objectName: "learnedRows"
            model: preferences.learnedDisplays
            // The name over what the monitor follows, so a long name has the row's width.
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    IconLabel {
                        id: learnedName
                        objectName: "learnedName-" + modelData.id
                        Layout.fillWidth: true
                        symbol: "display"
                        text: modelData.name
                        color: Theme.primary
                        pixelSize: Theme.body
                    }
                    Label {
                        objectName: "learnedText-" + modelData.id
                        Layout.fillWidth: true
                        // Under the name, not under its symbol.
                        Layout.leftMargin: learnedName.label.x
                        text: modelData.learnedText
                        font.pixelSize: Theme.callout
                        color: Theme.secondary
                        wrapMode: Text.WordWrap
                    }
                }
                // Only where something was learned; what it throws away is said, and confirmed, in
                // the dialog.
                PushButton {
                    objectName: "forget-" + modelData.id
                    Layout.alignment: Qt.AlignVCenter
                    visible: modelData.canForget
                    text: qsTr("Forget what was learned…")
                    Accessible.description: modelData.name
                    onClicked: forgetDialog.ask(modelData)
                }
            }
        }
        Explanation {
            text: qsTr("When you set a monitor by hand, Lightwren keeps that level with the room's light and gives it that level in that light again, also after a restart. Changes while you are away, the screen is locked or the computer sleeps are not learned. With learning off, your change lasts until the session ends.")
        }
    }

    Card {
        objectName: "diagnosticsCard"
        Title { text: qsTr("Diagnostics") }
        ToggleSwitch {
            objectName: "sensorTestOnly"
            text: qsTr("Sensor test only")
            checked: preferences.sensorTestOnly
            enabled: preferences.sensorTestEnabled
            onToggled: {
                preferences.setSensorTestOnly(checked)
                checked = Qt.binding(() => preferences.sensorTestOnly)
            }
        }
        Explanation {
            text: qsTr("For camera testing without changing monitor brightness. Stop the current session before switching modes.")
        }
    }

    Card {
        objectName: "privacyCard"
        Title { text: qsTr("Camera & privacy") }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Label { text: qsTr("Camera access"); font.pixelSize: Theme.body; color: Theme.primary }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "permissionText"
                text: preferences.permissionText
                font.pixelSize: Theme.body
                color: Theme.secondary
            }
            PushButton {
                objectName: "systemSettings"
                visible: preferences.cameraSettingsAvailable
                text: qsTr("System Settings…")
                onClicked: preferences.openCameraSettings()
            }
        }
        Explanation {
            objectName: "noCameraSettings"
            visible: !preferences.cameraSettingsAvailable
            text: qsTr("This desktop has no camera privacy settings: the members of the video group may open a webcam.")
        }
        Explanation {
            text: qsTr("No microphone access, saved footage, analytics, or network requests. Readings stay in memory until you export them. Calibration is kept for each webcam and resets when you clear the session.")
        }
    }

    // How the camera is read: the pace while the light holds and the exposure against lamp flicker.
    Card {
        objectName: "cameraReadingsCard"
        Title { text: qsTr("Camera readings") }
        ToggleSwitch {
            objectName: "readLessOften"
            text: qsTr("Read less often while the light is steady")
            checked: page.model.readLessOften
            onToggled: page.model.readLessOften = checked
        }
        Explanation {
            text: qsTr("After three readings in the same light the camera rests twice as long, up to four times the interval; a change in the room, an unlock or a wake brings back the chosen interval. Applies from the next session.")
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Label { text: qsTr("Mains frequency"); font.pixelSize: Theme.body; color: Theme.primary }
            Item { Layout.fillWidth: true }
            ChoiceBox {
                id: mainsPicker
                objectName: "mainsFrequency"
                Accessible.name: qsTr("Mains frequency")
                model: [qsTr("50 Hz"), qsTr("60 Hz")]
                currentIndex: page.model.mainsFrequency === 60 ? 1 : 0
                onActivated: index => {
                    page.model.mainsFrequency = index === 1 ? 60 : 50
                    currentIndex = Qt.binding(() => page.model.mainsFrequency === 60 ? 1 : 0)
                }
            }
        }
        Explanation {
            text: qsTr("Lamps flicker at twice the mains frequency; readings expose for whole flicker periods so they stay steady.")
        }
    }

    Card {
        objectName: "connectedDisplaysCard"
        Title { text: qsTr("Connected displays") }
        Repeater {
            objectName: "monitorRows"
            model: preferences.monitorNames
            IconLabel {
                required property string modelData
                Layout.fillWidth: true
                symbol: "display"
                text: modelData
                color: Theme.primary
                pixelSize: Theme.body
            }
        }
        Explanation {
            objectName: "noMonitors"
            visible: preferences.monitorNames.length === 0
            text: qsTr("No external monitor is connected.")
            color: Theme.primary
        }
        Explanation {
            text: qsTr("All connected external monitors are detected automatically. DDC/CI handles brightness control for each display.")
        }
    }

    // Asks before a monitor's learned levels go, naming the monitor and what is lost.
    Dialog {
        id: forgetDialog
        objectName: "forgetDialog"
        property string monitorId
        property string details
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(460, parent ? parent.width - 40 : 460)
        modal: true
        focus: true
        padding: 20
        topPadding: 10

        function ask(row) {
            monitorId = row.id
            title = row.forgetTitle
            details = row.forgetDetails
            open()
        }

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.3) }
        background: Rectangle {
            radius: 12
            color: Theme.controlBackground
            border.width: 1
            border.color: Theme.faded(Theme.primary, Theme.dark ? 0.2 : 0.12)
        }
        header: Label {
            objectName: "forgetTitle"
            text: forgetDialog.title
            padding: 20
            bottomPadding: 0
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.WordWrap
        }
        contentItem: Label {
            objectName: "forgetDetails"
            text: forgetDialog.details
            font.pixelSize: Theme.body
            color: Theme.primary
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            PushButton {
                id: forgetCancel
                objectName: "forgetCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            PushButton {
                id: forgetConfirm
                objectName: "forgetConfirm"
                text: qsTr("Forget")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                palette.buttonText: Theme.destructiveText
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 24
                    radius: 3
                    color: forgetConfirm.down ? Qt.darker(Theme.destructiveFill, 1.2)
                         : forgetConfirm.hovered ? Qt.lighter(Theme.destructiveFill, 1.1) : Theme.destructiveFill
                    border.width: forgetConfirm.visualFocus ? 2 : 0
                    border.color: Theme.focusRing
                }
            }
        }
        // The safe answer has the focus: Return or Space keeps what was learned.
        onOpened: forgetCancel.forceActiveFocus()
        onAccepted: preferences.forgetLearned(monitorId)
    }
}

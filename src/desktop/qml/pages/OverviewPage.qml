import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lightwren

// The overview: the room's light at a glance.
ColumnLayout {
    id: page
    required property StudioModel model
    spacing: 18

    OverviewFooterPresenter {
        id: footer
        model: page.model
    }

    DisplayControlCard { model: page.model }

    RowLayout {
        Layout.fillWidth: true
        spacing: 18
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 18
            LightCard { model: page.model }
            HistoryCard { model: page.model }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 260
            Layout.maximumWidth: 260
            Layout.minimumWidth: 260
            spacing: 18
            CameraCard { model: page.model }
            SamplingCard { model: page.model }
        }
    }

    CalibrationCard { model: page.model }

    RowLayout {
        objectName: "overviewFooter"
        Layout.fillWidth: true
        spacing: 8
        IconLabel {
            objectName: "footerMode"
            Layout.fillWidth: true
            symbol: "info.circle"
            text: footer.modeText
            // A sentence: it wraps rather than lose its end.
            label.wrapMode: Text.WordWrap
            label.elide: Text.ElideNone
        }
        Label {
            objectName: "footerCount"
            Layout.alignment: Qt.AlignTop
            text: footer.countText
            font.pixelSize: Theme.callout
            color: Theme.secondary
        }
    }
}

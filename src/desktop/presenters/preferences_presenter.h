#pragma once

#include "desktop/login_autostart.h"
#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace lightwren {

// The preferences page: the tray switch's consequence, the brightness range sliders, the
// sensor-test switch, camera access and the monitors Lightwren controls.
//
// Each slider's range ends at the other's value, so the two cannot cross. A stored range outside
// 5 <= minimum <= maximum <= 100 locks each slider to one point and nothing is written until the
// model holds a sound range again.
class PreferencesPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double dimFrom READ dimFrom NOTIFY changed)
    Q_PROPERTY(double dimTo READ dimTo NOTIFY changed)
    Q_PROPERTY(double dimValue READ dimValue NOTIFY changed)
    Q_PROPERTY(QString dimText READ dimText NOTIFY changed)
    Q_PROPERTY(double brightFrom READ brightFrom NOTIFY changed)
    Q_PROPERTY(double brightTo READ brightTo NOTIFY changed)
    Q_PROPERTY(double brightValue READ brightValue NOTIFY changed)
    Q_PROPERTY(QString brightText READ brightText NOTIFY changed)
    Q_PROPERTY(bool rangeAdjustable READ rangeAdjustable NOTIFY changed)
    Q_PROPERTY(bool sensorTestOnly READ sensorTestOnly NOTIFY changed)
    Q_PROPERTY(bool sensorTestEnabled READ sensorTestEnabled NOTIFY changed)
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY changed)
    Q_PROPERTY(bool cameraSettingsAvailable READ cameraSettingsAvailable NOTIFY desktopChanged)
    Q_PROPERTY(QString trayNote READ trayNote NOTIFY changed)
    Q_PROPERTY(bool trayNoteIsWarning READ trayNoteIsWarning NOTIFY changed)
    Q_PROPERTY(QStringList monitorNames READ monitorNames NOTIFY changed)
    Q_PROPERTY(bool followAtLogin READ followAtLogin NOTIFY followAtLoginChanged)
    Q_PROPERTY(QString followAtLoginError READ followAtLoginError NOTIFY followAtLoginChanged)
    Q_PROPERTY(bool learnFromChanges READ learnFromChanges NOTIFY changed)
    Q_PROPERTY(QVariantList learnedDisplays READ learnedDisplays NOTIFY changed)

public:
    static constexpr double lowestBrightness = 5;
    static constexpr double highestBrightness = 100;

    explicit PreferencesPresenter(QObject* parent = nullptr);
    // Tests give the login setting; by default it is the user's own.
    explicit PreferencesPresenter(std::unique_ptr<LoginFollow> login, QObject* parent = nullptr);

    double dimFrom() const;
    double dimTo() const;
    double dimValue() const;
    QString dimText() const;
    double brightFrom() const;
    double brightTo() const;
    double brightValue() const;
    QString brightText() const;
    bool rangeAdjustable() const;
    bool sensorTestOnly() const;
    bool sensorTestEnabled() const;
    QString permissionText() const;
    bool cameraSettingsAvailable() const { return cameraSettingsAvailable_; }
    // What closing the window does, given the tray switch and whether the desktop has a tray.
    QString trayNote() const;
    // The switch is on but the desktop shows no tray.
    bool trayNoteIsWarning() const;
    // The external monitors Lightwren controls, by their own names; "Manual" for those switched off.
    QStringList monitorNames() const;
    bool followAtLogin() const { return login_->on(); }
    // Why the last change of the login switch did not take; empty when it did.
    QString followAtLoginError() const { return followAtLoginError_; }
    bool learnFromChanges() const;
    // One row per connected monitor: {id, name, learnedText, canForget (something was learned)},
    // and the question that confirms forgetting (forgetTitle, forgetDetails: what is lost).
    QVariantList learnedDisplays() const;

    // Slider moves: kept inside the slider's current range; ignored while the range is unsound.
    Q_INVOKABLE void setDim(double percent);
    Q_INVOKABLE void setBright(double percent);
    Q_INVOKABLE void setSensorTestOnly(bool on);
    Q_INVOKABLE void openCameraSettings();
    // Asks the desktop again what it offers (a tray, camera privacy settings); the page calls it
    // when it is drawn and when the tray switch changes.
    Q_INVOKABLE void refreshDesktop();
    Q_INVOKABLE void setFollowAtLogin(bool on);
    Q_INVOKABLE void setLearnFromChanges(bool on);
    Q_INVOKABLE void forgetLearned(const QString& id);

Q_SIGNALS:
    void desktopChanged();
    void followAtLoginChanged();

private:
    double minimum() const;
    double maximum() const;

    bool trayAvailable_ = false;
    bool cameraSettingsAvailable_ = false;
    std::unique_ptr<LoginFollow> login_;
    QString followAtLoginError_;
};

} // namespace lightwren

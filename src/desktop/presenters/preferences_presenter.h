#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace lightwren {

// The preferences page: the brightness range sliders, the sensor-test switch, the camera permission
// and the connected screens.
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
    Q_PROPERTY(QStringList screenNames READ screenNames NOTIFY screenNamesChanged)

public:
    static constexpr double lowestBrightness = 5;
    static constexpr double highestBrightness = 100;

    explicit PreferencesPresenter(QObject* parent = nullptr);
    // Tests give the screens; by default they are QGuiApplication's, followed as they come and go.
    PreferencesPresenter(std::function<QStringList()> screens, QObject* parent = nullptr);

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
    QStringList screenNames() const { return screenNames_; }

    // Slider moves: kept inside the slider's current range; ignored while the range is unsound.
    Q_INVOKABLE void setDim(double percent);
    Q_INVOKABLE void setBright(double percent);
    Q_INVOKABLE void setSensorTestOnly(bool on);
    Q_INVOKABLE void openCameraSettings();
    Q_INVOKABLE void refreshScreens();

    // The screens as the desktop names them: manufacturer and model where known, else the output.
    static QStringList connectedScreenNames();

Q_SIGNALS:
    void screenNamesChanged();

private:
    double minimum() const;
    double maximum() const;

    std::function<QStringList()> screens_;
    QStringList screenNames_;
};

} // namespace lightwren

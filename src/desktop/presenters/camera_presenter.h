#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The camera card: the picker's entries and choice, the busy label and what is locked in a session.
class CameraPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasDevices READ hasDevices NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString emptyDetails READ emptyDetails NOTIFY changed)
    Q_PROPERTY(QStringList cameraNames READ cameraNames NOTIFY cameraNamesChanged)
    Q_PROPERTY(int cameraIndex READ cameraIndex NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusDetails READ statusDetails NOTIFY changed)
    Q_PROPERTY(bool choosingEnabled READ choosingEnabled NOTIFY changed)
    Q_PROPERTY(QString exposureNote READ exposureNote NOTIFY changed)

public:
    using ModelPresenter::ModelPresenter;

    bool hasDevices() const;
    // What the card says without a camera: none connected, or the camera source cannot be read.
    QString emptyTitle() const;
    QString emptyText() const;
    // The source and what is wrong with it; empty while the source is fine.
    QString emptyDetails() const;
    QStringList cameraNames() const { return cameraNames_; }
    int cameraIndex() const; // -1 when the chosen camera is not among the devices
    // Listed as in use, or the session's last reading found it busy, unplugged or covered.
    bool busy() const;
    QString statusText() const;
    // The probe's own words behind a skipped reading; empty otherwise.
    QString statusDetails() const;
    // The picker and the refresh button: both locked while a session runs.
    bool choosingEnabled() const;
    // Said once beside the picker for a camera that always sets its own exposure; empty otherwise.
    QString exposureNote() const;

    Q_INVOKABLE void chooseCamera(int index);
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void cameraNamesChanged();

protected:
    void modelUpdated() override;

private:
    bool sessionTroubled() const;

    QStringList cameraNames_;
};

} // namespace lightwren

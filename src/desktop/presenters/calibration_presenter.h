/*
 * Exposes read-only texts and flags to QML for marking a dim and a bright point on a StudioModel.
 * The properties declared here all notify through the inherited `changed`, so views re-read them
 * together after a model change, and the class adds no fields; `mark` is its one invokable method.
 */
#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The calibration card: the two marking buttons' captions, the target preview and the warning.
class CalibrationPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString dimCaption READ dimCaption NOTIFY changed)
    Q_PROPERTY(QString brightCaption READ brightCaption NOTIFY changed)
    Q_PROPERTY(bool markingEnabled READ markingEnabled NOTIFY changed)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(bool warningShown READ warningShown NOTIFY changed)

public:
    using ModelPresenter::ModelPresenter;

    QString badge() const;
    QString dimCaption() const;
    QString brightCaption() const;
    bool markingEnabled() const;
    QString previewText() const;
    bool warningShown() const;

    Q_INVOKABLE void mark(bool bright);
};

} // namespace lightwren

#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The light card: the latest reading as a percent, its wording and the desk illustration's level.
class LightPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasReading READ hasReading NOTIFY changed)
    Q_PROPERTY(QString valueText READ valueText NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString callout READ callout NOTIFY changed)
    Q_PROPERTY(double illustrationLevel READ illustrationLevel NOTIFY changed)
    Q_PROPERTY(QString lastReadingTime READ lastReadingTime NOTIFY changed)
    Q_PROPERTY(bool capturing READ capturing NOTIFY changed)

public:
    using ModelPresenter::ModelPresenter;

    bool hasReading() const;
    QString valueText() const;
    QString headline() const;
    QString callout() const;
    double illustrationLevel() const;
    QString lastReadingTime() const; // empty without a reading
    bool capturing() const;
};

} // namespace lightwren

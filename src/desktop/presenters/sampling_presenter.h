#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The sampling card: the two pickers, the advice below them and the next reading's time.
class SamplingPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList intervalChoices READ intervalChoices CONSTANT)
    Q_PROPERTY(QStringList minuteChoices READ minuteChoices CONSTANT)
    Q_PROPERTY(int intervalIndex READ intervalIndex NOTIFY changed)
    Q_PROPERTY(int minutesIndex READ minutesIndex NOTIFY changed)
    Q_PROPERTY(bool choosingEnabled READ choosingEnabled NOTIFY changed)
    Q_PROPERTY(QString advice READ advice NOTIFY changed)
    Q_PROPERTY(QString nextReadingTime READ nextReadingTime NOTIFY changed)

public:
    using ModelPresenter::ModelPresenter;

    QStringList intervalChoices() const;
    QStringList minuteChoices() const;
    int intervalIndex() const; // -1 for a value the picker does not offer
    int minutesIndex() const;
    bool choosingEnabled() const;
    QString advice() const;
    QString nextReadingTime() const; // empty while no reading is scheduled

    Q_INVOKABLE void chooseInterval(int index);
    Q_INVOKABLE void chooseMinutes(int index);
};

} // namespace lightwren

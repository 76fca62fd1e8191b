#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The readings page around its table: the count, the two actions and the export notice.
class ReadingsPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY changed)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    Q_PROPERTY(QString savedNotice READ savedNotice NOTIFY changed)

public:
    using ModelPresenter::ModelPresenter;

    bool empty() const;
    QString countText() const;
    bool clearEnabled() const;
    bool exportEnabled() const;
    QString savedNotice() const; // empty: no notice

    Q_INVOKABLE void clear();
    Q_INVOKABLE void exportReadings();
};

} // namespace lightwren

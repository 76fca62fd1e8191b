#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The overview's footer: the control mode and the number of readings.
class OverviewFooterPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)

public:
    using ModelPresenter::ModelPresenter;

    QString modeText() const;
    QString countText() const;
};

} // namespace lightwren

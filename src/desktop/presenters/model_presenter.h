#pragma once

#include "studio/studio_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// Base of the page presenters: observes one model and announces `changed` after the model changes.
// Subclasses compute their properties on read, so they hold no state that could drift from the model.
//
// One reading changes several model properties in a row; `changed` comes once per event-loop turn so
// the views re-evaluate their bindings once, not once per property.
class ModelPresenter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(lightwren::StudioModel* model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit ModelPresenter(QObject* parent = nullptr);

    StudioModel* model() const { return model_; }
    void setModel(StudioModel* model);

Q_SIGNALS:
    void modelChanged();
    void changed();

protected:
    // Runs before `changed` on every change of the model (and once when the model is set).
    virtual void modelUpdated() {}

private:
    void update();
    void announce();

    QPointer<StudioModel> model_;
    QMetaObject::Connection connection_;
    bool announcing_ = false;
};

} // namespace lightwren

/*
 * Ties a presenter to a StudioModel and joins bursts of its stateChanged signals into one queued
 * `changed`, while modelUpdated still runs for each signal.
 */
#include "desktop/presenters/model_presenter.h"

namespace lightwren {

ModelPresenter::ModelPresenter(QObject* parent) : QObject(parent) {}

void ModelPresenter::setModel(StudioModel* model) {
    if (model_ == model) {
        return;
    }
    disconnect(connection_);
    model_ = model;
    if (model_) {
        connection_ = connect(model_, &StudioModel::stateChanged, this, &ModelPresenter::update);
    }
    Q_EMIT modelChanged();
    modelUpdated();
    Q_EMIT changed();
}

void ModelPresenter::update() {
    modelUpdated();
    if (!announcing_) {
        announcing_ = true;
        QMetaObject::invokeMethod(this, &ModelPresenter::announce, Qt::QueuedConnection);
    }
}

void ModelPresenter::announce() {
    // Cleared before the signal, so that a model change made by a handler of `changed` queues
    // another announcement.
    announcing_ = false;
    Q_EMIT changed();
}

} // namespace lightwren

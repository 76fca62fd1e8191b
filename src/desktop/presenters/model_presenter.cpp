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
    update();
}

void ModelPresenter::update() {
    modelUpdated();
    Q_EMIT changed();
}

} // namespace lightwren

/*
 * Answers the readings page from the current model and passes its two actions on; each getter
 * treats a missing model as an empty session.
 */
#include "desktop/presenters/readings_presenter.h"

namespace lightwren {

bool ReadingsPresenter::empty() const {
    return !model() || model()->readings().empty();
}

QString ReadingsPresenter::countText() const {
    return QString::number(model() ? model()->readings().size() : 0) +
           QStringLiteral(" readings this session");
}

// Clearing is held back while a session runs, exporting is not. empty() comes first because it
// rules out a null model.
bool ReadingsPresenter::clearEnabled() const {
    return !empty() && !model()->running();
}

bool ReadingsPresenter::exportEnabled() const {
    return !empty();
}

QString ReadingsPresenter::savedNotice() const {
    return model() ? model()->savedNotice() : QString();
}

void ReadingsPresenter::clear() {
    if (clearEnabled()) {
        model()->clear();
    }
}

void ReadingsPresenter::exportReadings() {
    if (exportEnabled()) {
        model()->exportReadings();
    }
}

} // namespace lightwren

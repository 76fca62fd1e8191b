/*
 * Derives the readings page's state from the model on each call, and repeats an action's enabled
 * test before passing it on.
 */
#include "desktop/presenters/readings_presenter.h"

#include <QCoreApplication>

namespace lightwren {

bool ReadingsPresenter::empty() const {
    return !model() || model()->readings().empty();
}

QString ReadingsPresenter::countText() const {
    const int count = model() ? static_cast<int>(model()->readings().size()) : 0;
    // %n takes count and selects the plural form.
    return QCoreApplication::translate("ReadingsPresenter", "%n reading(s) this session", "", count);
}

bool ReadingsPresenter::clearEnabled() const {
    // A missing model counts as empty, so the left test also guards the dereference.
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

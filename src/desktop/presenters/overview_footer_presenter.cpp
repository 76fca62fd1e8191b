/*
 * Gives the footer's two texts straight from the model on each read; without a model it shows the
 * automatic wording and "0 readings".
 */
#include "desktop/presenters/overview_footer_presenter.h"

namespace lightwren {

QString OverviewFooterPresenter::modeText() const {
    return !model() || model()->autoBrightness()
               ? QStringLiteral("Auto brightness · Original level restored when the session stops.")
               : QStringLiteral("Sensor test only · Monitor brightness stays unchanged.");
}

QString OverviewFooterPresenter::countText() const {
    return QString::number(model() ? model()->readings().size() : 0) + QStringLiteral(" readings");
}

} // namespace lightwren

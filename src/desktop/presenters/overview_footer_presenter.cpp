#include "desktop/presenters/overview_footer_presenter.h"

#include <QCoreApplication>

namespace lightwren {

QString OverviewFooterPresenter::modeText() const {
    return !model() || model()->autoBrightness()
               ? QCoreApplication::translate("OverviewFooterPresenter", "Auto brightness · Original level restored when the session stops.")
               : QCoreApplication::translate("OverviewFooterPresenter", "Sensor test only · Monitor brightness stays unchanged.");
}

QString OverviewFooterPresenter::countText() const {
    return QString::number(model() ? model()->readings().size() : 0) + QStringLiteral(" readings");
}

} // namespace lightwren

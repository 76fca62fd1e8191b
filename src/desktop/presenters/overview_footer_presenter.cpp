/*
 * Words the footer from the model at each call: the control mode, worded as automatic when no
 * model is set, and the reading count, then zero.
 */
#include "desktop/presenters/overview_footer_presenter.h"

#include <QCoreApplication>

namespace lightwren {

QString OverviewFooterPresenter::modeText() const {
    return !model() || model()->autoBrightness()
               ? QCoreApplication::translate(
                     "OverviewFooterPresenter",
                     "Auto brightness · Original level restored when the session stops.")
               : QCoreApplication::translate("OverviewFooterPresenter",
                                             "Sensor test only · Monitor brightness stays unchanged.");
}

QString OverviewFooterPresenter::countText() const {
    // The translation takes its count as an int, which selects the plural form for %n.
    const int count = model() ? static_cast<int>(model()->readings().size()) : 0;
    return QCoreApplication::translate("OverviewFooterPresenter", "%n reading(s)", "", count);
}

} // namespace lightwren

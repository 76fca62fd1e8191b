#include "desktop/presenters/history_presenter.h"

#include <QVariantMap>
#include <algorithm>

namespace lightwren {

void HistoryPresenter::modelUpdated() {
    QVariantList points;
    if (model()) {
        const auto& readings = model()->readings();
        const auto first =
            readings.size() > shownReadings ? readings.end() - shownReadings : readings.begin();
        if (first != readings.end()) {
            const double start = first->date;
            const double span = readings.back().date - start;
            const auto count = static_cast<double>(readings.end() - first);
            for (auto reading = first; reading != readings.end(); ++reading) {
                // Equal dates (or a lone reading) have no time span to place them by: spread them evenly.
                const double x = span > 0    ? (reading->date - start) / span
                                 : count > 1 ? static_cast<double>(reading - first) / (count - 1)
                                             : 0.5;
                points.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(reading->id)},
                                          {QStringLiteral("x"), std::clamp(x, 0.0, 1.0)},
                                          {QStringLiteral("y"), reading->luma * 100.0}});
            }
        }
    }
    // Views rebuild their marks on this signal; an unrelated model change must not cost that.
    if (points != points_) {
        points_ = std::move(points);
        Q_EMIT pointsChanged();
    }
}

} // namespace lightwren

/*
 * Builds the history chart's points and time marks from the newest readings of the model.
 * modelUpdated prepares the lists locally, then replaces them together under one signal, so they
 * describe the same readings. It runs before `changed`, so `empty` already answers from the new
 * points when views ask again.
 */
#include "desktop/presenters/history_presenter.h"

#include "desktop/presenters/page_text.h"

#include <QVariantMap>
#include <algorithm>

namespace lightwren {

void HistoryPresenter::modelUpdated() {
    QVariantList points;
    QList<QPointF> plot;
    QVariantList timeMarks;
    const auto mark = [&](double x, double date) {
        timeMarks.append(QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("text"), timeOfDay(date)}});
    };
    if (model()) {
        const auto& readings = model()->readings();
        // The size is checked first because stepping back 30 from the end of a shorter list would
        // pass its beginning. With 45 readings the chart starts at index 15.
        const auto first =
            readings.size() > shownReadings ? readings.end() - shownReadings : readings.begin();
        if (first != readings.end()) {
            const double start = first->date;
            const double span = readings.back().date - start;
            const auto count = static_cast<double>(readings.end() - first);
            // Dates 100, 110 and 140 land at 0, 0.25 and 1; three equal dates land at 0, 0.5 and
            // 1.
            for (auto reading = first; reading != readings.end(); ++reading) {
                // Equal dates (or a lone reading) have no time span to place them by: spread them evenly.
                const double x = span > 0    ? (reading->date - start) / span
                                 : count > 1 ? static_cast<double>(reading - first) / (count - 1)
                                             : 0.5;
                // The clamp keeps a reading dated outside the first and last shown dates on the
                // chart.
                const QPointF point(std::clamp(x, 0.0, 1.0), reading->luma * 100.0);
                points.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(reading->id)},
                                          {QStringLiteral("x"), point.x()},
                                          {QStringLiteral("y"), point.y()}});
                plot.append(point);
            }
            if (span > 0) {
                mark(0, start);
                mark(0.5, start + span / 2);
                mark(1, readings.back().date);
            } else {
                mark(0.5, start);
            }
        }
    }
    // Views rebuild their marks on this signal; an unrelated model change must not cost that.
    if (points != points_ || timeMarks != timeMarks_) {
        // The plot needs no comparison of its own, since it carries the same x and y as the
        // points.
        points_ = std::move(points);
        plot_ = std::move(plot);
        timeMarks_ = std::move(timeMarks);
        Q_EMIT pointsChanged();
    }
}

} // namespace lightwren

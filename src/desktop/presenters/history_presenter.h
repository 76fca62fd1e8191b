#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QList>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The history chart's data: the last 30 readings, oldest first. Each point is {id, x, y} with x the
// reading's date placed between the first and last shown date (0..1) and y its luma in percent.
class HistoryPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList points READ points NOTIFY pointsChanged)
    // The same points as (x, y) pairs only: a sequence views can index without converting the list.
    Q_PROPERTY(QList<QPointF> plot READ plot NOTIFY pointsChanged)
    // The times of day along the bottom, {x, text}: first, middle and last, or one for a single time.
    Q_PROPERTY(QVariantList timeMarks READ timeMarks NOTIFY pointsChanged)

public:
    static constexpr std::size_t shownReadings = 30;

    using ModelPresenter::ModelPresenter;

    bool empty() const { return points_.isEmpty(); }
    QVariantList points() const { return points_; }
    QList<QPointF> plot() const { return plot_; }
    QVariantList timeMarks() const { return timeMarks_; }

Q_SIGNALS:
    void pointsChanged();

protected:
    void modelUpdated() override;

private:
    QVariantList points_;
    QList<QPointF> plot_;
    QVariantList timeMarks_;
};

} // namespace lightwren

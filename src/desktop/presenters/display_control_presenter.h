#pragma once

#include "desktop/presenters/model_presenter.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// The display control card: one row per monitor with its switch and state text, and the card's
// wording for the mode and for a missing brightness tool.
//
// A row is {id, name, note, on, enabled, stateText, tone, curve, learned, now}; `note` says under the
// name what the user should know of the monitor itself (its EDID damaged), else it is empty; tone is
// "secondary", "warning" (an error, in orange) or "primary" (a brightness level). The curve is the monitor's
// learned brightness across the room's light as points {x: 0..1 from dark to bright on a log scale, y:
// percent} (empty while nothing can be said), `learned` the levels set by hand the same way, `now` where the
// latest reading lies (-1 without one).
class DisplayControlPresenter : public ModelPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    struct State {
        QString text;
        QString tone;
    };

    using ModelPresenter::ModelPresenter;

    QString title() const;
    QString countText() const;
    bool empty() const;
    QVariantList rows() const { return rows_; }
    // Looks for the brightness tool on every read, so installing or removing it shows at the next draw.
    QString explanation() const;
    bool statusShown() const;
    QString statusText() const;
    // The status line in the user's language.
    static QString controlStatusText(const ControlStatus& status);

    struct Curve {
        QVariantList line;
        QVariantList learned;
        double now = -1;
    };

    // The state text of one display; the first rule that applies wins.
    static State stateOf(const StudioModel& model, const std::string& id);
    static Curve curveOf(StudioModel& model, const std::string& id);

    // The switch shows the model's position only: this asks for the change and returns at once.
    Q_INVOKABLE void switchDisplay(const QString& id, bool on);

Q_SIGNALS:
    void rowsChanged();

protected:
    void modelUpdated() override;

private:
    QVariantList rows_;
};

} // namespace lightwren

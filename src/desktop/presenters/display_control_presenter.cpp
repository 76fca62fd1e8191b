/*
 * Turns the studio model's display data into the rows, curves and wording of the card. On a model
 * change, modelUpdated builds one row per monitor from stateOf and curveOf and signals only if the
 * list differs from the stored one. Title, count, explanation and status are worked out from the
 * model at each call, with a fallback when no model is set. Control runs the other way through
 * switchDisplay, which touches no row itself: the new position arrives with a later modelUpdated.
 */
#include "desktop/presenters/display_control_presenter.h"

#include "desktop/presenters/page_text.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace lightwren {

namespace {

const QString secondaryTone = QStringLiteral("secondary");

// The curve is drawn across this light, darkest to brightest, on a log scale.
constexpr double drawnDarkest = 0.02;
// Both ends are sampled, so 48 points make 47 equal steps.
constexpr int drawnSamples = 48;

// Places a luma on the curve's x axis by its logarithm: 0.02 gives 0, 0.1 gives about 0.41 and 1
// gives 1.
double acrossOf(double luma) {
    // The logarithm of 0 is minus infinity, so the clamp has to come first; light darker than 0.02
    // lands on the left edge.
    const double clamped = std::clamp(luma, drawnDarkest, 1.0);
    return (std::log(clamped) - std::log(drawnDarkest)) / -std::log(drawnDarkest);
}

QVariantMap point(double across, double level) {
    return {{QStringLiteral("x"), across}, {QStringLiteral("y"), level}};
}

} // namespace

// Samples the brightness curve evenly along the log axis, then places the learned points and the
// latest reading on that same axis.
DisplayControlPresenter::Curve DisplayControlPresenter::curveOf(StudioModel& model, const std::string& id) {
    Curve drawn;
    const BrightnessCurve& curve = model.curveOf(id);
    const CurveSeed seed = model.curveSeed();
    for (int i = 0; i < drawnSamples; ++i) {
        const double across = static_cast<double>(i) / (drawnSamples - 1);
        // The inverse of acrossOf: across 0 gives 0.02, 0.5 gives about 0.14 and 1 gives 1.
        const double luma = std::exp(std::log(drawnDarkest) * (1 - across));
        // A sample without a level is left out rather than drawn as zero, so a curve that can give
        // no level yields an empty line.
        if (const auto level = curve.level(luma, seed)) {
            drawn.line.append(point(across, *level));
        }
    }
    for (const auto& learned : curve.points()) {
        // Only x is clamped: a level learned in light darker than 0.02 sits on the left edge with
        // its height unchanged.
        drawn.learned.append(point(acrossOf(learned.luma), learned.level));
    }
    // Without a reading `now` keeps its -1, which acrossOf cannot return for a numeric luma, as
    // its results lie in 0..1.
    if (const auto latest = model.latest()) {
        drawn.now = acrossOf(latest->luma);
    }
    return drawn;
}

QString DisplayControlPresenter::title() const {
    // A missing model is worded as automatic mode, so only a model with automatic brightness off
    // gives the other title.
    return !model() || model()->autoBrightness()
               ? QCoreApplication::translate("DisplayControlPresenter", "Automatic brightness")
               : QCoreApplication::translate("DisplayControlPresenter", "Sensor test only");
}

QString DisplayControlPresenter::countText() const {
    const int count = model() ? static_cast<int>(model()->displays().size()) : 0;
    return QCoreApplication::translate("DisplayControlPresenter", "%n display(s) detected", "", count);
}

bool DisplayControlPresenter::empty() const {
    return !model() || model()->displays().empty();
}

QString DisplayControlPresenter::explanation() const {
    // The tool is checked before the mode, so a missing tool is what the card explains even in
    // sensor test mode.
    if (!model() || !model()->brightnessToolInstalled()) {
        return QCoreApplication::translate("DisplayControlPresenter",
                                           "Install ddcutil to enable monitor control.");
    }
    if (model()->autoBrightness()) {
        return QCoreApplication::translate(
            "DisplayControlPresenter",
            "Enabled monitors follow your room light. New monitors start enabled. Turn one off "
            "for manual control; its original brightness is restored.");
    }
    return QCoreApplication::translate(
        "DisplayControlPresenter",
        "Only camera readings are collected. Turn off Sensor test only in Preferences to control your "
        "monitors.");
}

bool DisplayControlPresenter::statusShown() const {
    if (!model()) {
        return false;
    }
    // Until a new session's first pass reports, the status still tells how the last one stopped.
    if (model()->running() && model()->controlStatus().aboutAStop()) {
        return false;
    }
    // Outside a session the line appears only while some display still has an error.
    return model()->running() || !model()->displayErrors().empty();
}

QString DisplayControlPresenter::statusText() const {
    return model() ? controlStatusText(model()->controlStatus()) : QString();
}

QString DisplayControlPresenter::controlStatusText(const ControlStatus& status) {
    const int count = status.count;
    // Only Following and NeedAttention use the count, which also picks the plural form of their
    // texts.
    switch (status.kind) {
    case ControlStatus::Kind::Ready:
        return QCoreApplication::translate("DisplayControlPresenter", "Ready · all external displays");
    case ControlStatus::Kind::Following:
        return QCoreApplication::translate("DisplayControlPresenter", "Following %n display(s)", "", count);
    case ControlStatus::Kind::NeedAttention:
        return QCoreApplication::translate("DisplayControlPresenter", "%n display(s) need attention", "",
                                           count);
    case ControlStatus::Kind::Restored:
        return QCoreApplication::translate("DisplayControlPresenter", "Stopped · brightness restored");
    case ControlStatus::Kind::RestoreNeedsAttention:
        return QCoreApplication::translate("DisplayControlPresenter", "Restore needs attention");
    }
    // Reached only by a kind the switch does not list; the line is then empty.
    return {};
}

DisplayControlPresenter::State DisplayControlPresenter::stateOf(const StudioModel& model,
                                                                const std::string& id) {
    // Comes first, so a display being switched shows this text even if an error or a level is
    // recorded for it.
    if (model.togglingDisplays().contains(id)) {
        return {QCoreApplication::translate("DisplayControlPresenter", "Restoring…"), secondaryTone};
    }
    // Ahead of the manual check: a switched-off display with an error shows the error, not
    // "Manual".
    if (const auto error = model.displayErrors().find(id); error != model.displayErrors().end()) {
        return {QString::fromStdString(error->second), QStringLiteral("warning")};
    }
    if (model.disabledDisplays().contains(id)) {
        return {QCoreApplication::translate("DisplayControlPresenter", "Manual"), secondaryTone};
    }
    if (const auto hand = model.handLevels().find(id); hand != model.handLevels().end()) {
        // The current level is added only when its rounded number differs from the one set by
        // hand. A hand level of 0.60 with a current 0.604 both read 60 and add nothing; with a
        // current 0.55 a learned level reads "Set by hand to 60 % — learned · now 55 %". The
        // display may also have no current level, and the suffix stays empty.
        const auto level = model.brightnessLevels().find(id);
        const QString now = level != model.brightnessLevels().end() &&
                                    percentNumber(level->second) != percentNumber(hand->second.level)
                                ? QCoreApplication::translate("DisplayControlPresenter", " · now %1 %")
                                      .arg(percentNumber(level->second))
                                : QString();
        const QString said =
            hand->second.learned
                ? QCoreApplication::translate("DisplayControlPresenter", "Set by hand to %1 % — learned")
                : QCoreApplication::translate("DisplayControlPresenter", "Set by hand to %1 %");
        return {said.arg(percentNumber(hand->second.level)) + now, QStringLiteral("primary")};
    }
    if (const auto level = model.brightnessLevels().find(id); level != model.brightnessLevels().end()) {
        return {QCoreApplication::translate("DisplayControlPresenter", "%1% brightness")
                    .arg(percentNumber(level->second)),
                QStringLiteral("primary")};
    }
    // No switch, error, hand setting or level applies, so the mode alone decides the wording.
    return {model.autoBrightness() ? QCoreApplication::translate("DisplayControlPresenter", "Ready")
                                   : QCoreApplication::translate("DisplayControlPresenter", "Not controlled"),
            secondaryTone};
}

void DisplayControlPresenter::switchDisplay(const QString& id, bool on) {
    if (model()) {
        model()->switchDisplay(id, on);
    }
}

// Without a model the list stays empty, which also clears rows left from an earlier model.
void DisplayControlPresenter::modelUpdated() {
    QVariantList rows;
    if (model()) {
        // A restore locks the switch in every row, while a single toggling display locks only its
        // own.
        const bool restoring = model()->restoringBrightness();
        for (const auto& display : model()->displays()) {
            const State state = stateOf(*model(), display.id);
            const Curve curve = curveOf(*model(), display.id);
            rows.append(QVariantMap{
                {QStringLiteral("id"), QString::fromStdString(display.id)},
                {QStringLiteral("name"), QString::fromStdString(display.name)},
                {QStringLiteral("note"),
                 display.edidDamaged
                     ? QCoreApplication::translate("DisplayControlPresenter",
                                                   "EDID damaged — named from what could be read")
                     : QString()},
                {QStringLiteral("on"), !model()->disabledDisplays().contains(display.id)},
                {QStringLiteral("enabled"), !restoring && !model()->togglingDisplays().contains(display.id)},
                {QStringLiteral("stateText"), state.text},
                {QStringLiteral("tone"), state.tone},
                {QStringLiteral("curve"), curve.line},
                {QStringLiteral("learned"), curve.learned},
                {QStringLiteral("now"), curve.now}});
        }
    }
    // The lists are compared by value, down to the curve points, so a moved `now` or one new
    // learned level is enough to signal. The new rows are stored before the signal, because a view
    // that reads them in response must not get the old ones.
    if (rows != rows_) {
        rows_ = std::move(rows);
        Q_EMIT rowsChanged();
    }
}

} // namespace lightwren

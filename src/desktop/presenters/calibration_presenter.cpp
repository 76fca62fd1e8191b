/*
 * Supplies the calibration card's captions, flags and preview from the model, and passes on the
 * request to record a point. Getters handle a missing model themselves; mark() relies on
 * markingEnabled() for that.
 */
#include "desktop/presenters/calibration_presenter.h"

#include "desktop/presenters/page_text.h"

#include <QCoreApplication>

namespace lightwren {

namespace {

// An absent point means nothing has been recorded yet, so the caption offers the action instead of
// a value.
QString captionFor(const std::optional<double>& point) {
    return point
               ? QCoreApplication::translate("CalibrationPresenter", "%1% recorded").arg(percentNumber(point))
               : QCoreApplication::translate("CalibrationPresenter", "Use latest reading");
}

} // namespace

QString CalibrationPresenter::badge() const {
    return !model() || model()->autoBrightness()
               ? QCoreApplication::translate("CalibrationPresenter", "OPTIONAL CALIBRATION")
               : QCoreApplication::translate("CalibrationPresenter", "PREVIEW ONLY");
}

QString CalibrationPresenter::dimCaption() const {
    return captionFor(model() ? model()->calibration().dim : std::nullopt);
}

QString CalibrationPresenter::brightCaption() const {
    return captionFor(model() ? model()->calibration().bright : std::nullopt);
}

bool CalibrationPresenter::markingEnabled() const {
    return model() && model()->canCalibrate();
}

QString CalibrationPresenter::previewText() const {
    return model() ? roundedPercentText(model()->previewBrightness()) : missingValueText;
}

bool CalibrationPresenter::warningShown() const {
    if (!model()) {
        return false;
    }
    const auto& calibration = model()->calibration();
    // One point alone gives no warning; it takes both, with isValid() refusing the pair.
    return calibration.dim && calibration.bright && !calibration.isValid();
}

void CalibrationPresenter::mark(bool bright) {
    // The check is repeated at the action, so a call that arrives after marking became unavailable
    // does nothing. It also guarantees the model used below.
    if (markingEnabled()) {
        model()->markCalibration(bright);
    }
}

} // namespace lightwren

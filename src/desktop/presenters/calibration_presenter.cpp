/*
 * Turns the model's calibration state into the page's captions, badge, preview and warning, and
 * passes marks back to it. Each getter has a fallback for a missing model, so the page can be
 * drawn before one is set.
 */
#include "desktop/presenters/calibration_presenter.h"

#include "desktop/presenters/page_text.h"

namespace lightwren {

namespace {

QString captionFor(const std::optional<double>& point) {
    return point ? percentNumber(point) + QStringLiteral("% recorded") : QStringLiteral("Use latest reading");
}

} // namespace

QString CalibrationPresenter::badge() const {
    // A missing model is treated like automatic brightness being on.
    return !model() || model()->autoBrightness() ? QStringLiteral("OPTIONAL CALIBRATION")
                                                 : QStringLiteral("PREVIEW ONLY");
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
    // Warns once both points are recorded but don't form a valid pair; a half-finished calibration
    // stays quiet.
    return calibration.dim && calibration.bright && !calibration.isValid();
}

void CalibrationPresenter::mark(bool bright) {
    // Checked again at the call, so a mark is ignored without a model or while calibration isn't
    // possible, whatever the caller shows.
    if (markingEnabled()) {
        model()->markCalibration(bright);
    }
}

} // namespace lightwren

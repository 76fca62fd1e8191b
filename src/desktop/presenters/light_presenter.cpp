/*
 * Derives the light card's texts and level from the newest reading at each call and stores
 * nothing. hasReading guards each use of readings().back(), which is undefined on an empty list,
 * and covers a missing model too.
 */
#include "desktop/presenters/light_presenter.h"

#include "desktop/presenters/page_text.h"

#include <QCoreApplication>

namespace lightwren {

bool LightPresenter::hasReading() const {
    return model() && !model()->readings().empty();
}

QString LightPresenter::valueText() const {
    return hasReading() ? percentNumber(model()->readings().back().luma) : missingValueText;
}

QString LightPresenter::headline() const {
    return hasReading() ? QCoreApplication::translate("LightPresenter", "Relative camera luminance")
                        : QCoreApplication::translate("LightPresenter", "Let's read your room.");
}

QString LightPresenter::callout() const {
    return hasReading()
               ? QCoreApplication::translate("LightPresenter", "An image reading, not a lux measurement.")
               : QCoreApplication::translate("LightPresenter", "Choose a webcam and start a session.");
}

// Hands out the luma as a fraction: 0.42 stays 0.42 where valueText shows 42. Without a reading
// the level is the middle, 0.5.
double LightPresenter::illustrationLevel() const {
    return hasReading() ? model()->readings().back().luma : 0.5;
}

QString LightPresenter::lastReadingTime() const {
    return hasReading() ? timeOfDay(model()->readings().back().date) : QString();
}

bool LightPresenter::capturing() const {
    return model() && model()->capturing();
}

} // namespace lightwren

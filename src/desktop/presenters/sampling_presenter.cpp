/*
 * Translates between picker positions and the model's interval and session length. The fixed
 * arrays serve both directions: choice texts are built in array order, so a picker's index is also
 * the array index. The index getters look up the model's value, and the choose methods turn an
 * index back into a value, passing it on only while no session runs and the index is in range.
 */
#include "desktop/presenters/sampling_presenter.h"

#include "desktop/presenters/page_text.h"
#include "studio/preference_store.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>

namespace lightwren {

namespace {

constexpr auto offeredSeconds = PreferenceStore::offeredIntervals;
// 0 is a session without an end.
constexpr std::array<int, 5> offeredMinutes{5, 15, 30, 60, 0};

// The unit reaches translate as a variable, so the caller marks its literal with
// QT_TRANSLATE_N_NOOP for lupdate to find.
template <std::size_t N> QStringList choicesIn(const std::array<int, N>& offered, const char* unit) {
    QStringList choices;
    for (int value : offered) {
        choices.append(value == 0 ? QCoreApplication::translate("SamplingPresenter", "Until stopped")
                                  : QCoreApplication::translate("SamplingPresenter", unit, "", value));
    }
    return choices;
}

template <std::size_t N> int indexOf(const std::array<int, N>& offered, int value) {
    const auto found = std::find(offered.begin(), offered.end(), value);
    return found == offered.end() ? -1 : static_cast<int>(found - offered.begin());
}

// The sign is tested before the cast, since -1 as size_t would become a huge number.
template <std::size_t N> bool isOffered(const std::array<int, N>& offered, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < offered.size();
}

} // namespace

QStringList SamplingPresenter::intervalChoices() const {
    QStringList choices;
    // An interval of 60 or 90 reads as seconds, while 120 reads as 2 minutes.
    for (int seconds : offeredSeconds) {
        // Whole minutes past the first read as minutes.
        choices.append(
            seconds > 60 && seconds % 60 == 0
                ? QCoreApplication::translate("SamplingPresenter", "%n minute(s)", "", seconds / 60)
                : QCoreApplication::translate("SamplingPresenter", "%n second(s)", "", seconds));
    }
    return choices;
}

QStringList SamplingPresenter::minuteChoices() const {
    return choicesIn(offeredMinutes, QT_TRANSLATE_N_NOOP("SamplingPresenter", "%n minute(s)"));
}

int SamplingPresenter::intervalIndex() const {
    return model() ? indexOf(offeredSeconds, model()->interval()) : -1;
}

int SamplingPresenter::minutesIndex() const {
    return model() ? indexOf(offeredMinutes, model()->sessionMinutes()) : -1;
}

bool SamplingPresenter::choosingEnabled() const {
    return model() && !model()->running();
}

QString SamplingPresenter::advice() const {
    // Only an interval of exactly 5 seconds brings the CPU advice; without a model the general
    // text is given.
    if (model() && model()->interval() == 5) {
        return QCoreApplication::translate(
            "SamplingPresenter",
            "Faster response uses the camera more often. Choose 30–60 seconds for less CPU usage.");
    }
    return QCoreApplication::translate(
        "SamplingPresenter",
        "The camera opens briefly for each reading, then rests. Its indicator turns on during capture.");
}

QString SamplingPresenter::nextReadingTime() const {
    // Both the model and its optional time must be present before the dereference below.
    if (!model() || !model()->nextSample()) {
        return {};
    }
    return timeOfDay(*model()->nextSample());
}

void SamplingPresenter::chooseInterval(int index) {
    if (choosingEnabled() && isOffered(offeredSeconds, index)) {
        model()->setInterval(offeredSeconds[static_cast<std::size_t>(index)]);
    }
}

void SamplingPresenter::chooseMinutes(int index) {
    if (choosingEnabled() && isOffered(offeredMinutes, index)) {
        model()->setSessionMinutes(offeredMinutes[static_cast<std::size_t>(index)]);
    }
}

} // namespace lightwren

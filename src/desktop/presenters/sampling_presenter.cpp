#include "desktop/presenters/sampling_presenter.h"

#include "desktop/presenters/page_text.h"

#include <algorithm>
#include <array>

namespace lightwren {

namespace {

// Both pickers offer the same four numbers, of seconds and of minutes.
constexpr std::array<int, 4> offered{5, 15, 30, 60};

QStringList choicesIn(const QString& unit) {
    QStringList choices;
    for (int value : offered) {
        choices.append(QString::number(value) + u' ' + unit);
    }
    return choices;
}

int indexOf(int value) {
    const auto found = std::find(offered.begin(), offered.end(), value);
    return found == offered.end() ? -1 : static_cast<int>(found - offered.begin());
}

bool isOffered(int index) {
    return index >= 0 && static_cast<std::size_t>(index) < offered.size();
}

} // namespace

QStringList SamplingPresenter::intervalChoices() const {
    return choicesIn(QStringLiteral("seconds"));
}

QStringList SamplingPresenter::minuteChoices() const {
    return choicesIn(QStringLiteral("minutes"));
}

int SamplingPresenter::intervalIndex() const {
    return model() ? indexOf(model()->interval()) : -1;
}

int SamplingPresenter::minutesIndex() const {
    return model() ? indexOf(model()->sessionMinutes()) : -1;
}

bool SamplingPresenter::choosingEnabled() const {
    return model() && !model()->running();
}

QString SamplingPresenter::advice() const {
    if (model() && model()->interval() == 5) {
        return QStringLiteral(
            "Faster response uses the camera more often. Choose 30–60 seconds for less CPU usage.");
    }
    return QStringLiteral(
        "The camera opens briefly for each reading, then rests. Its indicator turns on during capture.");
}

QString SamplingPresenter::nextReadingTime() const {
    if (!model() || !model()->nextSample()) {
        return {};
    }
    return timeOfDay(*model()->nextSample());
}

void SamplingPresenter::chooseInterval(int index) {
    if (choosingEnabled() && isOffered(index)) {
        model()->setInterval(offered[static_cast<std::size_t>(index)]);
    }
}

void SamplingPresenter::chooseMinutes(int index) {
    if (choosingEnabled() && isOffered(index)) {
        model()->setSessionMinutes(offered[static_cast<std::size_t>(index)]);
    }
}

} // namespace lightwren

/*
 * Drives real monitors through the studio model and checks each step by reading the brightness
 * back independently of it. The check records the original levels, sets a baseline, dims, excludes
 * and re-enables one monitor, restores them all, and writes a summary only if every step held.
 * Each step relies on the state the one before it left, so their order is part of the test. run
 * turns an exception into a failure text and restores the monitors; runDisplaySmoke starts it from
 * the command line and calls quit after success.
 */
#include "smoke/display_smoke.h"

#include "display/display_control.h"
#include "smoke/smoke_failure.h"
#include "smoke/smoke_files.h"
#include "studio/async_call.h"
#include "studio/studio_model.h"

#include <QByteArray>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace lightwren {

namespace {

using smoke::SmokeFailure;

// The fifth of the baseline that 0.1 asks for is cut to a 20-point step; 4 points is the least
// that counts as dimmed, 1 point the most a restored monitor may be off.
constexpr double dimmedBy = 0.04;
// With an original level of 0.80, a restored monitor must read between 0.79 and 0.81.
constexpr double restoredWithin = 0.01;
// Every monitor must start above this level. From 0.04 or less, no reading could fall far enough
// to pass the dimming check.
constexpr double brightEnough = 0.1;

// Together with keysOf this gives two sets that can be compared whole, so a missing monitor and an
// unexpected one both show up as a difference.
std::set<std::string> idsOf(const std::vector<DisplayChoice>& displays) {
    std::set<std::string> ids;
    for (const auto& display : displays) {
        ids.insert(display.id);
    }
    return ids;
}

template <typename Value> std::set<std::string> keysOf(const std::map<std::string, Value>& map) {
    std::set<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.insert(key);
    }
    return keys;
}

} // namespace

// The reader is called from the pool's thread, so it must not depend on the thread that created
// this object.
DisplaySmoke::DisplaySmoke(StudioModel& model, BrightnessReader read, QObject* parent)
    : QObject(parent), model_(model), read_(std::move(read)) {
    // One read at a time, and never ahead of the monitors' own work.
    pool_.setMaxThreadCount(1);
    pool_.setThreadPriority(QThread::LowPriority);
}

// Waits for a read still in progress, so that none outlives this object.
DisplaySmoke::~DisplaySmoke() {
    pool_.waitForDone();
}

QCoro::Task<std::optional<std::string>> DisplaySmoke::run(std::filesystem::path directory) {
    std::optional<std::string> failure;
    try {
        co_await check(std::move(directory));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The restore stands outside the handler because co_await is not allowed inside a catch block.
    if (failure) {
        // No monitor may be left dimmed by a check that gave up half-way.
        co_await model_.restoreMonitors();
    }
    co_return failure;
}

// The display is taken by value, because the coroutine may be suspended after the caller's
// argument is gone.
QCoro::Task<double> DisplaySmoke::read(DisplayChoice display) {
    // The job gets its own copies of the reader and the display and so touches no member from the
    // other thread. A failed read comes back as an outcome without a value and is thrown here.
    BackgroundCall<double> call(pool_, this, [read = read_, display] { return read(display); });
    auto outcome = co_await call;
    if (!outcome.value) {
        throw SmokeFailure(outcome.error);
    }
    co_return *outcome.value;
}

QCoro::Task<> DisplaySmoke::check(std::filesystem::path directory) {
    smoke::createDirectory(directory);
    // The check needs a monitor to work on, automatic control switched on, and a model that isn't
    // running, whose own adjustments would disturb the levels.
    if (model_.displays().empty() || !model_.autoBrightness() || model_.running()) {
        throw SmokeFailure("No external displays ready for automatic control.");
    }

    // A copy, so the list and the reference taken from it later stay valid even if the model's
    // list changes during a co_await.
    const std::vector<DisplayChoice> displays = model_.displays();
    Levels original;
    for (const auto& display : displays) {
        original[display.id] = co_await read(display);
    }
    if (std::any_of(original.begin(), original.end(),
                    [](const auto& entry) { return entry.second <= brightEnough; })) {
        throw SmokeFailure("This dimming test needs initial brightness above 10%.");
    }

    // The first adjustment sets the luminance that later ones are compared with. Each monitor must
    // then have a level of its own and none may have reported an error.
    co_await model_.adjustMonitors(0.5);
    if (keysOf(model_.brightnessLevels()) != idsOf(displays) || !model_.displayErrors().empty()) {
        throw SmokeFailure("Every detected monitor must establish its own baseline.");
    }

    co_await model_.adjustMonitors(0.1);
    Levels dimmed;
    for (const auto& display : displays) {
        dimmed[display.id] = co_await read(display);
        // From 0.80 the reading must be below 0.76. The negated form also fails a reading that is
        // not a number.
        if (!(dimmed[display.id] < original[display.id] - dimmedBy)) {
            throw SmokeFailure(display.name + " did not dim.");
        }
    }

    const DisplayChoice& excluded = displays.front();
    co_await model_.setDisplayEnabled(excluded.id, false);
    // One darker and one brighter adjustment follow the exclusion, so a monitor still under
    // control would have reason to move.
    co_await model_.adjustMonitors(0.05);
    co_await model_.adjustMonitors(0.9);
    // The reading is compared with the original level, not the dimmed one: excluding a monitor
    // must undo its dimming as well as leave it alone afterwards.
    const double untouched = co_await read(excluded);
    if (!model_.disabledDisplays().contains(excluded.id) ||
        std::abs(untouched - original[excluded.id]) > restoredWithin) {
        throw SmokeFailure("An excluded monitor must restore and stay in manual control.");
    }

    co_await model_.setDisplayEnabled(excluded.id, true);
    if (model_.disabledDisplays().contains(excluded.id)) {
        throw SmokeFailure("A monitor must be re-enableable.");
    }

    // Adjusting once more after re-enabling means the restore is tested with the formerly excluded
    // monitor back among the controlled ones.
    co_await model_.adjustMonitors(0.5);
    co_await model_.restoreMonitors();
    Levels restored;
    for (const auto& display : displays) {
        restored[display.id] = co_await read(display);
        if (std::abs(restored[display.id] - original[display.id]) > restoredWithin) {
            throw SmokeFailure(display.name + " did not restore its original brightness.");
        }
    }

    // The luminance values were supplied by this test, so the model must hold no readings at all,
    // including any from before the run.
    if (!model_.readings().empty()) {
        throw SmokeFailure("Hardware test invented camera readings.");
    }

    const std::string text = json_text::serialize(summary(displays.size(), original, dimmed, restored));
    // Reached only when every check has passed.
    smoke::writeAtomically(directory / outputName, QByteArray::fromStdString(text + "\n"));
}

// The fixed members state what the checks have already proved, so this may be called only after
// all of them.
Json DisplaySmoke::summary(std::size_t displayCount, const Levels& original, const Levels& dimmed,
                           const Levels& restored) {
    return Json{{"status", "ok"},
                {"displayCount", displayCount},
                {"original", original},
                {"dimmed", dimmed},
                {"restored", restored},
                {"cameraUsed", false},
                {"input", "controlled luminance 0.5 → 0.1"},
                {"excludedMonitorStayedManual", true},
                {"monitorReenabled", true}};
}

// Anything but three arguments ends the process at once with status 2; the third is the output
// directory.
void runDisplaySmoke(StudioModel& model, const QStringList& arguments, std::function<void()> quit) {
    if (arguments.size() != 3) {
        std::_Exit(2);
    }
    const std::filesystem::path directory = arguments[2].toStdString();
    // The model is the parent and deletes this object with itself, so it remains alive while the
    // coroutine is suspended.
    auto* smoke = new DisplaySmoke(
        model, [](const DisplayChoice& display) { return DisplayControl::brightness(display, std::nullopt); },
        &model);
    // Everything is passed as a parameter because parameters are kept in the coroutine's frame,
    // whereas captures would vanish with the temporary lambda while the coroutine is still
    // suspended.
    auto detached = [](DisplaySmoke* smoke, std::filesystem::path directory,
                       std::function<void()> quit) -> QCoro::Task<> {
        const auto failure = co_await smoke->run(std::move(directory));
        if (failure) {
            smoke::failProcess(DisplaySmoke::failurePrefix, *failure);
        }
        quit();
    }(smoke, directory, std::move(quit));
}

} // namespace lightwren

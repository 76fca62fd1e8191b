// Monitor control's side of the restore journal: a monitor's original brightness is on disk before the
// monitor is first changed, and leaves it once the monitor has it back, so a crash, a kill or a power
// cut never leaves a monitor dimmed for good.

#include "luma/probe_error.h"
#include "studio/monitor_controller.h"

#include <QCoroTask>
#include <algorithm>
#include <iostream>

namespace lightwren {

QCoro::Task<> MonitorController::recover() {
    const auto journal = services_.journal;
    try {
        if (!journal->claim()) {
            std::cerr << "lightwren: another running Lightwren holds the restore journal "
                      << journal->file().string() << "; its monitors are left to it\n";
            co_return;
        }
    } catch (const ProbeError& error) {
        std::cerr << "lightwren: " << error.what() << '\n';
        co_return;
    }
    journaled_ = journal->entries();
    for (const auto& notice : journal->takeNotices()) {
        Q_EMIT message(QString::fromStdString(notice));
    }
    if (journaled_.empty()) {
        co_return;
    }

    setRestoring(true);
    refreshDisplays();
    int restored = 0;
    bool failed = false;
    const auto owed = journaled_;
    for (const auto& entry : owed) {
        const std::string& id = entry.first;
        const double original = entry.second;
        const auto display = std::find_if(displays_.begin(), displays_.end(),
                                          [&](const DisplayChoice& choice) { return choice.id == id; });
        // Not connected: it stays on record until it is.
        if (display == displays_.end()) {
            continue;
        }
        const auto outcome = co_await callBrightness(*display, original);
        if (!outcome.value) {
            setDisplayError(id, outcome.error);
            failed = true;
            continue;
        }
        setBrightnessLevel(id, *outcome.value);
        co_await forgetOriginal(id, original);
        ++restored;
    }
    if (failed) {
        setControlStatus(QStringLiteral("Restore needs attention"));
    }
    if (restored > 0) {
        Q_EMIT message(restored == 1
                           ? QStringLiteral("Restored the brightness of 1 monitor after an unexpected stop.")
                           : QStringLiteral("Restored the brightness of %1 monitors after an unexpected stop.")
                                 .arg(restored));
    }
    setRestoring(false);
}

double MonitorController::originalOf(const std::string& id, double read) const {
    const auto kept = journaled_.find(id);
    return kept != journaled_.end() ? kept->second : read;
}

QCoro::Task<bool> MonitorController::keepOriginal(MonitorBaseline baseline) {
    const std::string& id = baseline.display.id;
    if (!services_.journal || journaled_.contains(id)) {
        co_return true;
    }
    BackgroundCall<double> write(pool_, this, [journal = services_.journal, id, baseline] {
        return journal->keep(id, baseline.brightness);
    });
    const auto kept = co_await write;
    if (!kept.value) {
        unkept_.insert(id);
        // Changing it now could leave it changed for good after a crash.
        setDisplayError(id, kept.error + "; the brightness was left as it is.");
        co_return false;
    }
    journaled_[id] = *kept.value;
    unkept_.erase(id);
    // The journal's original wins over a level read later: the monitor may still be dimmed from a
    // run that died, and the session's end must give back the original, not that level.
    if (const auto controlled = baselines_.find(id); controlled != baselines_.end()) {
        controlled->second.brightness = *kept.value;
    }
    co_return true;
}

QCoro::Task<> MonitorController::forgetOriginal(std::string id, double setTo) {
    const auto kept = journaled_.find(id);
    if (!services_.journal || kept == journaled_.end() || kept->second != setTo) {
        co_return;
    }
    journaled_.erase(kept);
    BackgroundCall<bool> write(pool_, this, [journal = services_.journal, id, setTo] {
        journal->forget(id, setTo);
        return true;
    });
    const auto forgotten = co_await write;
    if (!forgotten.value) {
        // The next start puts this original back once more: a nuisance, not a dimmed monitor.
        std::cerr << "lightwren: " << forgotten.error << '\n';
    }
}

} // namespace lightwren

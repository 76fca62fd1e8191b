// Monitor control's side of the restore journal: a monitor's original brightness is on disk before the
// monitor is first changed, and leaves it once the monitor has it back, so a crash, a kill or a power
// cut never leaves a monitor dimmed for good.

#include "platform/error.h"
#include "studio/monitor_controller.h"

#include <QCoroTask>
#include <algorithm>
#include <iostream>
#include <utility>

namespace lightwren {

QCoro::Task<> MonitorController::recover() {
    co_await ensureOwner();
    scheduleRetry();
}

QCoro::Task<bool> MonitorController::ensureOwner() {
    const auto journal = services_.journal;
    if (!journal || recovered_) {
        co_return true;
    }
    try {
        if (!journal->claim()) {
            if (std::exchange(ownershipError_, RestoreJournal::heldElsewhere).empty()) {
                std::cerr << "lightwren: another running Lightwren holds the restore journal "
                          << journal->file().string() << "; its monitors are left to it\n";
            }
            co_return false;
        }
    } catch (const Error& error) {
        journalUnusable_ = true;
        if (std::exchange(ownershipError_, std::string(error.what()) + "; the brightness was left as it is.")
                .empty()) {
            std::cerr << "lightwren: " << error.what() << '\n';
        }
        co_return false;
    }
    recovered_ = true;
    journalUnusable_ = false;
    ownershipError_.clear();
    // Levels read while another process was restoring may be that restore's half-way state.
    baselines_.clear();
    levelsThisSession_.clear();
    journaled_ = journal->entries();
    for (const auto& notice : journal->takeNotices()) {
        Q_EMIT message(StudioMessage{StudioMessage::Kind::JournalNotice, {}, QString::fromStdString(notice)});
    }
    inherited_ = journaled_;
    co_await restoreOwed();
    co_return true;
}

QCoro::Task<> MonitorController::restoreOwed() {
    std::vector<std::pair<std::string, QCoro::Task<std::optional<QString>>>> restores;
    const auto owed = journaled_;
    for (const auto& entry : owed) {
        const std::string& id = entry.first;
        const double original = entry.second;
        const auto display = std::find_if(displays_.begin(), displays_.end(),
                                          [&](const DisplayChoice& choice) { return choice.id == id; });
        // Under control again in this session, whose end gives it back; not connected: on record until it is.
        if (baselines_.contains(id) || display == displays_.end()) {
            continue;
        }
        if (restores.empty()) {
            setRestoring(true);
        }
        MonitorBaseline owedBack;
        owedBack.display = *display;
        owedBack.brightness = original;
        owedBack.changed = true;
        restores.emplace_back(id, restoreOne(std::move(owedBack), true));
    }
    if (restores.empty()) {
        co_return;
    }
    int inheritedBack = 0;
    bool failed = false;
    for (auto& [id, restore] : restores) {
        const auto failure = co_await restore;
        if (failure) {
            failed = true;
            continue;
        }
        removeDisplayError(id);
        inheritedBack += inherited_.erase(id) > 0 ? 1 : 0;
    }
    if (failed) {
        setControlStatus({ControlStatus::Kind::RestoreNeedsAttention});
    } else if (controlStatus_.kind == ControlStatus::Kind::RestoreNeedsAttention) {
        setControlStatus({ControlStatus::Kind::Restored});
        Q_EMIT restoreFailureResolved();
    }
    if (inheritedBack > 0) {
        Q_EMIT message(StudioMessage{StudioMessage::Kind::RestoredAfterStop, {}, {}, inheritedBack});
    }
    setRestoring(false);
}

void MonitorController::retryRestores() {
    if (!services_.journal) {
        return;
    }
    auto previous = pass_;
    pass_ = std::make_shared<QCoro::Task<>>(runRetry(std::move(previous)));
}

QCoro::Task<> MonitorController::runRetry(std::shared_ptr<QCoro::Task<>> previous) {
    if (previous) {
        co_await *previous;
        previous.reset();
    }
    if (stopping_) {
        scheduleRetry();
        co_return;
    }
    // Named: g++ 12 mishandles co_await inside a condition.
    const bool owner = co_await ensureOwner();
    if (owner) {
        refreshDisplays();
        co_await restoreOwed();
    }
    scheduleRetry();
}

void MonitorController::scheduleRetry() {
    const bool notOurs = services_.journal && !recovered_;
    const bool owedBack = std::any_of(journaled_.begin(), journaled_.end(),
                                      [&](const auto& entry) { return !baselines_.contains(entry.first); });
    if (notOurs || owedBack) {
        if (!retryTimer_.isActive()) {
            retryTimer_.start();
        }
    } else {
        retryTimer_.stop();
    }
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

#include "studio/studio_clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace lightwren {

namespace {

class SystemClock final : public StudioClock {
public:
    double now() const override {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(sinceEpoch).count() - referenceDateOffset;
    }

    // CLOCK_BOOTTIME: a session's time runs on while the computer sleeps.
    double monotonic() const override {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    void wakeAfter(double seconds, QObject* context, std::function<void()> wake) override {
        // Callers re-check the time on waking, so capping very long waits only costs an extra wake-up.
        const double milliseconds =
            seconds > 0 ? std::min(std::ceil(seconds * 1000.0), 24.0 * 3600 * 1000) : 0.0;
        QTimer::singleShot(static_cast<int>(milliseconds), Qt::PreciseTimer, context, std::move(wake));
    }
};

} // namespace

std::shared_ptr<StudioClock> systemClock() {
    return std::make_shared<SystemClock>();
}

} // namespace lightwren

#pragma once

#include <functional>
#include <memory>

class QObject;

namespace lightwren {

// Time as the session sees it; injected so tests can run a long session in no time.
class StudioClock {
public:
    virtual ~StudioClock() = default;
    // Wall clock: seconds since 2001-01-01 00:00:00 UTC, the time base of reading dates.
    virtual double now() const = 0;
    // Monotonic seconds for intervals and deadlines, counting time spent in suspend.
    virtual double monotonic() const = 0;
    // Calls `wake` on the context's thread after about `seconds`, unless the context is gone by then.
    virtual void wakeAfter(double seconds, QObject* context, std::function<void()> wake) = 0;
};

// The system's clocks and Qt's precise timers.
std::shared_ptr<StudioClock> systemClock();

// Seconds between the Unix epoch and the reading time base (2001-01-01 UTC).
inline constexpr double referenceDateOffset = 978307200.0;

} // namespace lightwren

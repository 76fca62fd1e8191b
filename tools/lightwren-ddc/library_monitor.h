#pragma once

#include "ddc_channel.h"
#include "ddc_reasons.h"
#include "platform/error.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lightwren::ddc {

// Why a monitor could not be reached, each with its own text.
enum class DdcCause { Asleep, Busy, DdcOff, NoPermission, NoI2cDev, Other };
const char* causeName(DdcCause cause);

class DdcFault : public Error {
public:
    DdcFault(DdcCause cause, const std::string& text) : Error(text), cause_(cause) {}
    DdcCause cause() const { return cause_; }

private:
    DdcCause cause_;
};

// libddcutil writes notes on standard output (at its start, for a display it cannot find): while one
// of these lives, standard output goes to standard error, so only our answers reach it.
class LibraryOutputAside {
public:
    LibraryOutputAside();
    ~LibraryOutputAside();
    LibraryOutputAside(const LibraryOutputAside&) = delete;
    LibraryOutputAside& operator=(const LibraryOutputAside&) = delete;

private:
    int saved_ = -1;
};

// A display libddcutil found on an I2C bus: the bus, and the base block of the EDID it read there.
struct DetectedDisplay {
    int bus = 0;
    std::array<std::uint8_t, 128> edid{};
};

// One monitor on one I2C bus through libddcutil, opened once and kept; a monitor whose EDID is
// damaged, which the library does not open, through our own DDC/CI on the same bus. Every operation
// holds the advisory lock that ddcutil 2.1 and later take on the bus's device node, so other programs
// driving the same monitor take turns with us. Use it from one thread at a time.
class LibraryMonitor {
public:
    // How long the bus lock may stay with another program before the operation gives up.
    static constexpr std::chrono::milliseconds lockPatience{3000};
    // Tries of a request the monitor refused (a monitor waking, a NAK for coming too soon).
    static constexpr int refusedTries = 4;

    // `connector` is its DRM connector's directory, whose dpms says whether the display is on.
    LibraryMonitor(int bus, std::string name, bool edidDamaged, std::filesystem::path connector);
    ~LibraryMonitor();
    LibraryMonitor(const LibraryMonitor&) = delete;
    LibraryMonitor& operator=(const LibraryMonitor&) = delete;

    // Throws DdcFault.
    VcpValue read();
    void write(int value);
    // Read once and kept: monitors do not change their scale.
    int maximum();

    // `wake` is called from another thread when the library is about to look at the buses again; the
    // owner then runs closeForDetection() on this monitor's thread. A monitor without it closes only
    // at its next operation's end or when it goes.
    void onDetection(std::function<void()> wake);
    void closeForDetection();

    bool asleep() const { return asleep_; }
    int bus() const { return bus_; }

    // Starts libddcutil once (it looks at every bus); call before the first monitor is used.
    static void startLibrary();
    // The displays the library found, those that do not answer DDC/CI (asleep, switched off) too, and
    // which of its looks at the buses they come from.
    static std::vector<DetectedDisplay> detectedDisplays(unsigned& detection);
    static unsigned detection();
    // Has the library look at every bus again (a monitor plugged in since), once every open monitor
    // closed its display; each opens again at its next operation. Call with no display of this thread
    // open.
    static void detectAgain();

private:
    template <typename Operation> auto locked(Operation operation);
    template <typename Operation> auto withRetries(Operation operation);
    void open();
    int openOnce();
    int openRegistered();
    bool mustClose() const;
    void close();
    [[noreturn]] void fail(int status);
    [[noreturn]] void refusedEveryTry();
    std::filesystem::path node() const;

    int bus_;
    std::string name_;
    std::filesystem::path connector_;
    std::unique_ptr<DdcChannel> channel_; // only for a damaged EDID
    void* handle_ = nullptr;
    std::function<void()> wake_;
    std::optional<int> maximum_;
    double sleepMultiplier_ = 1.0;
    bool asleep_ = false;
};

} // namespace lightwren::ddc

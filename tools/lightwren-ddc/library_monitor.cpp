#include "library_monitor.h"

#include "ddc_channel.h"
#include "libddcutil_api.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ddcutil_status_codes.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <linux/i2c-dev.h>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

using namespace std::chrono_literals;

// A redetection replaces every display the library knows: no operation may run meanwhile, and every
// monitor opens again afterwards.
std::shared_mutex libraryUse;
std::atomic<unsigned> libraryGeneration{0};

// The library locks a display to the thread that opened it, and a redetection closes every display
// from its own thread, which leaves those locks held for good: each monitor closes its display on its
// own thread first. The displays open now, each with how to wake its thread to close it.
std::mutex openDisplaysMutex;
std::condition_variable openDisplaysChanged;
std::map<const void*, std::function<void()>> openDisplays;
std::atomic<bool> detectionWanted{false};
// The rest between two tries of a refused request: the monitor's gap, with room to spare.
constexpr auto refusedRest = 100ms;
// Waits tried for a monitor whose replies come late; the last that fails means DDC/CI is off.
constexpr double sleepMultipliers[] = {1.0, 2.0, 4.0};

// Tries of a request whose replies come late or garbled (another program's requests between ours
// garble them too), waiting longer each time up to the last multiplier.
constexpr int lateTries = 6;

bool refusedStatus(int status) {
    return status == -ENXIO || status == -EREMOTEIO || status == -EIO || status == -EAGAIN;
}

bool lateStatus(int status) {
    return status == DDCRC_NULL_RESPONSE || status == DDCRC_ALL_RESPONSES_NULL ||
           status == DDCRC_READ_ALL_ZERO || status == DDCRC_ALL_TRIES_ZERO || status == DDCRC_RETRIES ||
           status == DDCRC_DDC_DATA || status == DDCRC_BAD_DATA;
}

// What a failure after the library's own retries came from: refusals, or replies late or garbled.
int underlyingStatus(int status) {
    if (status != DDCRC_RETRIES) {
        return status;
    }
    DDCA_Error_Detail* detail = libddcutil().get_error_detail();
    if (detail == nullptr) {
        return status;
    }
    int found = status;
    for (std::uint16_t i = 0; i < detail->cause_ct; ++i) {
        const int cause = detail->causes[i]->status_code;
        if (refusedStatus(cause)) {
            found = cause;
            break;
        }
        if (lateStatus(cause)) {
            found = cause;
        }
    }
    libddcutil().free_error_detail(detail);
    return found;
}

// ddcutil 2.1 and later lock the bus themselves; a second lock of ours would wait on theirs.
bool libraryLocksTheBus() {
    return libddcutil().locksTheBus;
}

// The advisory lock on /dev/i2c-N, released when it goes.
class BusLock {
public:
    BusLock(const std::filesystem::path& node, const std::string& name, bool throughLibrary) {
        if (throughLibrary && libraryLocksTheBus()) {
            return;
        }
        fd_ = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            return; // opening the bus itself tells why
        }
        const auto end = std::chrono::steady_clock::now() + LibraryMonitor::lockPatience;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            if (std::chrono::steady_clock::now() >= end) {
                ::close(fd_);
                fd_ = -1;
                throw DdcFault(DdcCause::Busy, name + " is busy: another program is using its DDC/CI bus (" +
                                                   node.string() + "); trying again at the next reading");
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~BusLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;

private:
    int fd_ = -1;
};

// One Get VCP request for brightness written straight to the bus: whether the monitor NAKs it
// (asleep) or takes it (awake, but silent).
bool naksRequests(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const unsigned char request[] = {0x51, 0x82, 0x01, 0x10, 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10};
    bool naked = false;
    if (::ioctl(fd, I2C_SLAVE, 0x37) == 0) {
        naked = ::write(fd, request, sizeof request) < 0 && errno == ENXIO;
    }
    ::close(fd);
    return naked;
}

} // namespace

const char* causeName(DdcCause cause) {
    switch (cause) {
    case DdcCause::Asleep:
        return "asleep";
    case DdcCause::Busy:
        return "busy";
    case DdcCause::DdcOff:
        return "ddcOff";
    case DdcCause::NoPermission:
        return "noPermission";
    case DdcCause::NoI2cDev:
        return "noI2cDev";
    case DdcCause::Other:
        break;
    }
    return "other";
}

void LibraryMonitor::startLibrary() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::unique_lock lock(libraryUse);
        DDCA_Display_Ref* references = nullptr;
        libddcutil().get_display_refs(false, &references);
        free(references);
    });
}

std::vector<DetectedDisplay> LibraryMonitor::detectedDisplays(unsigned& detection) {
    std::shared_lock lock(libraryUse);
    detection = libraryGeneration.load();
    DDCA_Display_Info_List* list = nullptr;
    std::vector<DetectedDisplay> displays;
    if (libddcutil().get_display_info_list2(true, &list) != 0 || list == nullptr) {
        return displays;
    }
    for (int i = 0; i < list->ct; ++i) {
        const DDCA_Display_Info& info = list->info[i];
        if (info.path.io_mode == DDCA_IO_I2C) {
            DetectedDisplay display;
            display.bus = info.path.path.i2c_busno;
            std::copy(std::begin(info.edid_bytes), std::end(info.edid_bytes), display.edid.begin());
            displays.push_back(display);
        }
    }
    libddcutil().free_display_info_list(list);
    return displays;
}

unsigned LibraryMonitor::detection() {
    return libraryGeneration.load();
}

void LibraryMonitor::detectAgain() {
    std::unique_lock registry(openDisplaysMutex);
    if (detectionWanted.load()) {
        // One under way serves this caller too.
        openDisplaysChanged.wait(registry, [] { return !detectionWanted.load(); });
        return;
    }
    detectionWanted = true;
    for (const auto& [monitor, wake] : openDisplays) {
        if (wake) {
            wake();
        }
    }
    openDisplaysChanged.wait(registry, [] { return openDisplays.empty(); });
    registry.unlock();
    {
        std::unique_lock lock(libraryUse);
        libddcutil().redetect_displays();
        ++libraryGeneration;
    }
    registry.lock();
    detectionWanted = false;
    openDisplaysChanged.notify_all();
}

LibraryOutputAside::LibraryOutputAside() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

LibraryOutputAside::~LibraryOutputAside() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
}

LibraryMonitor::LibraryMonitor(int bus, std::string name, bool edidDamaged, std::filesystem::path connector)
    : bus_(bus), name_(std::move(name)), connector_(std::move(connector)) {
    if (edidDamaged) {
        channel_ = std::make_unique<DdcChannel>(node());
    }
}

void LibraryMonitor::refusedEveryTry() {
    // A monitor in standby refuses everything; so does one that another program keeps talking to
    // (its requests land between ours). The connector tells them apart: standby is the display
    // switched off.
    std::ifstream dpms(connector_ / "dpms");
    std::string state;
    if (connector_.empty() || !(dpms >> state) || state != "On") {
        asleep_ = true;
        throw DdcFault(DdcCause::Asleep, name_ + " is asleep — it will follow the room when it wakes");
    }
    throw DdcFault(DdcCause::Busy, name_ + " is busy: another program kept its DDC/CI bus (" +
                                       node().string() + "); trying again at the next reading");
}

LibraryMonitor::~LibraryMonitor() {
    close();
}

void LibraryMonitor::close() {
    if (handle_ == nullptr) {
        return;
    }
    {
        std::shared_lock lock(libraryUse);
        libddcutil().close_display(handle_);
    }
    handle_ = nullptr;
    std::lock_guard registry(openDisplaysMutex);
    openDisplays.erase(this);
    openDisplaysChanged.notify_all();
}

void LibraryMonitor::onDetection(std::function<void()> wake) {
    wake_ = std::move(wake);
}

bool LibraryMonitor::mustClose() const {
    return handle_ != nullptr && detectionWanted.load();
}

void LibraryMonitor::closeForDetection() {
    if (mustClose()) {
        close();
    }
}

std::filesystem::path LibraryMonitor::node() const {
    return devRoot() / ("i2c-" + std::to_string(bus_));
}

void LibraryMonitor::fail(int status) {
    if (status == -EACCES || status == -EPERM) {
        throw DdcFault(DdcCause::NoPermission, noAccessReason(node().string()));
    }
    if (status == -EBUSY) {
        throw DdcFault(DdcCause::Busy, name_ + " is busy: another program holds its DDC/CI bus (" +
                                           node().string() + "); trying again at the next reading");
    }
    if (refusedStatus(status)) {
        refusedEveryTry();
    }
    if (lateStatus(status)) {
        throw DdcFault(DdcCause::DdcOff,
                       name_ + " does not answer DDC/CI: switch DDC/CI on in the monitor's menu");
    }
    throw DdcFault(DdcCause::Other, name_ + ": DDC/CI failed on bus " + std::to_string(bus_) + " (" +
                                        libddcutil().rc_name(status) + ")");
}

void LibraryMonitor::open() {
    if (handle_ != nullptr) {
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(node(), error)) {
        bool anyNode = false;
        for (std::filesystem::directory_iterator it(devRoot(), error), end; !error && it != end;
             it.increment(error)) {
            anyNode = anyNode || it->path().filename().string().starts_with("i2c-");
        }
        if (!anyNode) {
            throw DdcFault(DdcCause::NoI2cDev, missingModuleReason());
        }
        throw DdcFault(DdcCause::Other, name_ + ": its DDC/CI bus " + node().string() + " is gone");
    }
    if (::access(node().c_str(), R_OK | W_OK) != 0) {
        throw DdcFault(DdcCause::NoPermission, noAccessReason(node().string()));
    }
    if (channel_) {
        return;
    }
    for (bool lookedAgain = false;; lookedAgain = true) {
        const int status = openOnce();
        if (status == 0) {
            return;
        }
        // Not listed: an invalid display, or (libddcutil 1.4, for a bus it found no EDID on) a bad
        // argument.
        if (status != DDCRC_INVALID_DISPLAY && status != DDCRC_ARG) {
            fail(status);
        }
        // The library looked at the buses while this monitor did not answer (asleep, waking, or
        // plugged in since). Ask it straight; once it takes a request, have the library look again.
        bool answers = false;
        for (int tries = asleep_ ? 1 : refusedTries; tries > 0 && !answers; --tries) {
            answers = !naksRequests(node());
            if (!answers && tries > 1) {
                std::this_thread::sleep_for(refusedRest);
            }
        }
        if (!answers) {
            refusedEveryTry();
        }
        if (lookedAgain) {
            // It takes requests, yet the library will not list its bus: it read a garbled EDID there
            // (a KVM, an EDID the kernel was given instead). Speak DDC/CI to it ourselves.
            channel_ = std::make_unique<DdcChannel>(node());
            return;
        }
        std::this_thread::sleep_for(refusedRest); // the monitor's rest after our request
        detectAgain();
    }
}

int LibraryMonitor::openOnce() {
    for (;;) {
        std::unique_lock wait(openDisplaysMutex);
        openDisplaysChanged.wait(wait, [] { return !detectionWanted.load(); });
        wait.unlock();
        std::shared_lock lock(libraryUse);
        // Registered as it opens, so a redetection either waits for it or comes before it.
        std::lock_guard registry(openDisplaysMutex);
        if (!detectionWanted.load()) {
            return openRegistered();
        }
    }
}

int LibraryMonitor::openRegistered() {
    DDCA_Display_Identifier identifier = nullptr;
    DDCA_Display_Ref reference = nullptr;
    libddcutil().create_busno_display_identifier(bus_, &identifier);
    int status = libddcutil().get_display_ref(identifier, &reference);
    libddcutil().free_display_identifier(identifier);
    if (status != 0) {
        return status;
    }
    DDCA_Display_Handle handle = nullptr;
    status = libddcutil().open_display2(reference, false, &handle);
    if (status == 0) {
        handle_ = handle;
        openDisplays[this] = wake_;
    }
    return status;
}

template <typename Operation> auto LibraryMonitor::locked(Operation operation) {
    const BusLock bus(node(), name_, !channel_);
    if (channel_) {
        return operation();
    }
    std::shared_lock library(libraryUse);
    return operation();
}

template <typename Operation> auto LibraryMonitor::withRetries(Operation operation) {
    // A redetection waiting for this display gets it at the operation's end, whatever the outcome.
    struct CloseWhenWanted {
        LibraryMonitor& monitor;
        ~CloseWhenWanted() { monitor.closeForDetection(); }
    } const closeWhenWanted{*this};
    closeForDetection();
    open();
    // Thread-specific settings: each bus has a thread of its own.
    if (!channel_) {
        libddcutil().enable_verify(false);
    }
    int status = 0;
    // A sleeping monitor gets one request a time: it answers once it wakes.
    const int refusals = asleep_ ? 1 : refusedTries;
    int refused = 0;
    int late = 0;
    for (auto rest = refusedRest;;) {
        if (!channel_) {
            libddcutil().set_sleep_multiplier(sleepMultiplier_);
        }
        status = underlyingStatus(locked(operation));
        if (status == 0) {
            asleep_ = false;
            return;
        }
        if (refusedStatus(status)) {
            if (++refused >= refusals) {
                break;
            }
            // Another program's request may have come just before ours: rest longer each time.
            std::this_thread::sleep_for(rest);
            rest *= 2;
            continue;
        }
        if (lateStatus(status) && ++late < lateTries) {
            // Replies that come later than the library waits: wait longer from now on.
            for (const double multiplier : sleepMultipliers) {
                if (multiplier > sleepMultiplier_) {
                    sleepMultiplier_ = multiplier;
                    break;
                }
            }
            continue;
        }
        break;
    }
    fail(status);
}

VcpValue LibraryMonitor::read() {
    VcpValue result{};
    // Which way it speaks is known once it is open, inside the retries.
    withRetries([&] {
        if (channel_) {
            VcpReading reading;
            const int status = channel_->getVcp(0x10, reading, sleepMultiplier_);
            result = {reading.current, reading.maximum};
            return status;
        }
        DDCA_Non_Table_Vcp_Value value{};
        const int status = libddcutil().get_non_table_vcp_value(handle_, 0x10, &value);
        result = {(value.sh << 8) | value.sl, (value.mh << 8) | value.ml};
        return status;
    });
    if (result.maximum == 0 || result.current > result.maximum) {
        throw DdcFault(DdcCause::Other, name_ + " reports brightness " + std::to_string(result.current) +
                                            " of " + std::to_string(result.maximum));
    }
    maximum_ = result.maximum;
    return result;
}

int LibraryMonitor::maximum() {
    if (!maximum_) {
        read();
    }
    return *maximum_;
}

void LibraryMonitor::write(int value) {
    withRetries([&] {
        if (channel_) {
            return channel_->setVcp(0x10, value, sleepMultiplier_);
        }
        const int status = underlyingStatus(libddcutil().set_non_table_vcp_value(
            handle_, 0x10, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)));
        // A write waits for no reply, so the library gives it up only after the monitor refused
        // every try; it keeps no detail of those refusals.
        return status == DDCRC_RETRIES ? -ENXIO : status;
    });
}

} // namespace lightwren::ddc

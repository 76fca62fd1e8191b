/*
 * Finds a monitor's I2C bus by comparing its EDID with those of the displays libddcutil detected,
 * and throws a DdcFault unless exactly one bus fits. busOf holds the mutex throughout, as the
 * cached display list and the monitors last looked again for are shared between calls. An empty
 * search may bring one new detection and a second search before noBusCarries picks the fault.
 */
#include "edid_bus_finder.h"

#include "ddc_reasons.h"

#include <algorithm>
#include <unistd.h>

namespace lightwren::ddc {

std::vector<int> EdidBusFinder::busesCarrying(const DrmMonitor& monitor,
                                              const std::vector<DrmMonitor>& connected) {
    // detection_ starts empty, so the first call reads the list. The number kept is the one
    // returned with the list, so the two match even if a redetection comes after the comparison.
    if (detection_ != LibraryMonitor::detection()) {
        unsigned detection = 0;
        displays_ = LibraryMonitor::detectedDisplays(detection);
        detection_ = detection;
    }
    std::vector<int> buses;
    for (const auto& display : displays_) {
        // A bus another connector names is that monitor's, though the two be the same model.
        const bool named = std::any_of(connected.begin(), connected.end(),
                                       [&](const DrmMonitor& other) { return other.bus == display.bus; });
        // With the same EDID on buses 7 and 9 and another connector naming 7, only 9 is kept.
        if (!named &&
            std::equal(display.edid.begin(), display.edid.end(), monitor.edid.begin(), monitor.edid.end())) {
            buses.push_back(display.bus);
        }
    }
    return buses;
}

int EdidBusFinder::busOf(const DrmMonitor& monitor, const std::vector<DrmMonitor>& connected) {
    const std::string& name = monitor.display.name;
    if (monitor.display.edidDamaged || monitor.edid.size() != DetectedDisplay{}.edid.size()) {
        throw DdcFault(
            DdcCause::Other,
            name + ": its connector names no DDC/CI bus, and its damaged EDID cannot show which is its");
    }
    std::lock_guard lock(mutex_);
    for (bool lookedAgain = false;; lookedAgain = true) {
        const auto buses = busesCarrying(monitor, connected);
        if (buses.size() == 1) {
            return buses.front();
        }
        if (buses.size() > 1) {
            std::string list;
            for (const int bus : buses) {
                list += (list.empty() ? "" : ", ") + ("i2c-" + std::to_string(bus));
            }
            throw DdcFault(DdcCause::Other,
                           name + ": its connector names no DDC/CI bus, and its EDID answers on " + list);
        }
        // Plugged in since the library looked; a monitor still missing is not looked for again until
        // the connected monitors change.
        if (lookedAgain || connected == lookedAgainFor_) {
            noBusCarries(monitor);
        }
        // Noted first, so a later fruitless search for the same monitors fails without another
        // detection. detectAgain waits until no display is open, so the calling thread must not
        // hold one; the raised detection number makes the next pass reload the list.
        lookedAgainFor_ = connected;
        LibraryMonitor::detectAgain();
    }
}

void EdidBusFinder::noBusCarries(const DrmMonitor& monitor) {
    // The library finds no display on a bus it cannot open; say what keeps it from them.
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    for (std::filesystem::directory_iterator it(devRoot(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with("i2c-")) {
            nodes.push_back(it->path());
        }
    }
    // An unreadable device directory ends here too, since the loop stops on an error.
    if (nodes.empty()) {
        throw DdcFault(DdcCause::NoI2cDev, missingModuleReason());
    }
    // Directory order is unspecified; sorting keeps the reason stable, by text, so i2c-10 precedes
    // i2c-2.
    std::sort(nodes.begin(), nodes.end());
    std::string closed;
    for (const auto& node : nodes) {
        if (::access(node.c_str(), R_OK | W_OK) != 0) {
            closed += (closed.empty() ? "" : ", ") + node.string();
        }
    }
    if (!closed.empty()) {
        throw DdcFault(DdcCause::NoPermission, noAccessReason(oneLine(closed)));
    }
    throw DdcFault(DdcCause::Other, monitor.display.name +
                                        ": its connector names no DDC/CI bus, and no display libddcutil "
                                        "found on the I2C buses has its EDID");
}

} // namespace lightwren::ddc

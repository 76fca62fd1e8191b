#include "ddc_command.h"

#include "ddcutil_client.h"
#include "maximum_cache.h"
#include "display/display_control.h"
#include "display/drm_connectors.h"
#include "display/name_based_uuid.h"
#include "display/restore_journal.h"
#include "luma/probe_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lightwren::ddc {
namespace {

constexpr const char* prefix = "lightwren-ddc: ";

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string busText(const std::optional<int>& bus) {
    return bus ? "i2c-" + std::to_string(*bus) : "-";
}

double fractionOf(const VcpValue& value) {
    return static_cast<double>(value.current) / value.maximum;
}

// Sets the monitor's brightness when a target is given; returns what the monitor reports then.
double monitorBrightness(const DrmMonitor& monitor, std::optional<double> target) {
    const DdcTarget where{monitor.bus, monitor.edid, monitor.connector};
    const DdcutilClient ddcutil(DdcutilClient::locate(), DdcCommand::callLimit);
    const MaximumCache maxima = MaximumCache::standard();
    const std::string& id = monitor.display.id;
    if (!target) {
        const VcpValue value = ddcutil.readBrightness(where);
        maxima.remember(id, value.maximum);
        return fractionOf(value);
    }
    int maximum = 0;
    if (const auto known = maxima.recall(id)) {
        maximum = *known;
    } else {
        maximum = ddcutil.readBrightness(where).maximum;
        maxima.remember(id, maximum);
    }
    auto raw = static_cast<int>(std::lround(*target * maximum));
    ddcutil.writeBrightness(where, raw);
    VcpValue after;
    try {
        after = ddcutil.readBrightness(where);
    } catch (const ProbeError&) {
        // The write went through; a monitor slow to answer again has still taken it.
        return static_cast<double>(raw) / maximum;
    }
    if (after.maximum != maximum) {
        // The kept maximum was wrong, so the value went out on the wrong scale: send it on the right one.
        maxima.remember(id, after.maximum);
        raw = static_cast<int>(std::lround(*target * after.maximum));
        ddcutil.writeBrightness(where, raw);
        after = ddcutil.readBrightness(where);
    }
    return fractionOf(after);
}

} // namespace

int DdcCommand::run(const std::vector<std::string>& arguments) {
    constexpr std::string_view idOption = "-UUID=";
    constexpr std::string_view setOption = "-brightness=";
    if (arguments.size() == 1 && arguments[0] == "detect") {
        return detect();
    }
    if (arguments.size() == 1 && arguments[0] == "restore") {
        return restore();
    }
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        usage(out_);
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == "get" && arguments[1].starts_with(idOption) &&
        arguments[2] == "-brightness") {
        return brightness(arguments[1].substr(idOption.size()), nullptr);
    }
    if (arguments.size() == 4 && arguments[0] == "set" && arguments[1] == "get" &&
        arguments[2].starts_with(idOption) && arguments[3].starts_with(setOption)) {
        const std::string target = arguments[3].substr(setOption.size());
        return brightness(arguments[2].substr(idOption.size()), &target);
    }
    usage(err_);
    return 2;
}

void DdcCommand::usage(std::ostream& stream) {
    stream << "usage: lightwren-ddc get -UUID=<display id> -brightness\n"
              "       lightwren-ddc set get -UUID=<display id> -brightness=<0..1>\n"
              "       lightwren-ddc detect\n"
              "       lightwren-ddc restore\n";
}

int DdcCommand::detect() {
    const auto monitors = connectedMonitors(drmRoot());
    if (monitors.empty()) {
        err_ << prefix << "no connected external monitor found under " << oneLine(drmRoot().string()) << '\n';
    }
    for (const auto& monitor : monitors) {
        out_ << monitor.display.id << '\t' << monitor.display.name << '\t' << monitor.connector << '\t'
             << busText(monitor.bus) << '\n';
    }
    return 0;
}

int DdcCommand::brightness(const std::string& id, const std::string* target) {
    try {
        if (!isUuidText(id)) {
            throw ProbeError("not a display id: " + oneLine(id));
        }
        std::optional<double> fraction;
        if (target != nullptr) {
            try {
                fraction = DisplayControl::parseBrightness(*target);
            } catch (const ProbeError&) {
                throw ProbeError("brightness must be a number from 0 to 1: " + oneLine(*target));
            }
        }
        const std::string wanted = upperCase(id);
        const auto monitors = connectedMonitors(drmRoot());
        const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                          [&](const DrmMonitor& m) { return m.display.id == wanted; });
        if (monitor == monitors.end()) {
            throw ProbeError("no connected external monitor has id " + wanted);
        }
        out_ << DisplayControl::targetText(monitorBrightness(*monitor, fraction)) << '\n';
        return 0;
    } catch (const ProbeError& error) {
        err_ << prefix << error.message() << '\n';
        return 1;
    }
}

int DdcCommand::restore() {
    RestoreJournal journal(journal_.empty() ? RestoreJournal::standardFile() : journal_, err_);
    try {
        if (!journal.claim()) {
            // Its owner restores these monitors itself; doing it now would undo its session.
            err_ << prefix
                 << "Lightwren is running and keeps its monitors' brightness itself; nothing restored\n";
            return 0;
        }
    } catch (const ProbeError& error) {
        err_ << prefix << error.message() << '\n';
        return 1;
    }
    const auto entries = journal.entries();
    if (entries.empty()) {
        out_ << "no monitor is waiting for its brightness\n";
        return 0;
    }
    const auto monitors = connectedMonitors(drmRoot());
    bool failed = false;
    for (const auto& entry : entries) {
        const std::string& id = entry.first;
        const double original = entry.second;
        const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                          [&](const DrmMonitor& m) { return m.display.id == id; });
        if (monitor == monitors.end()) {
            out_ << id << ": not connected; kept until it is\n";
            continue;
        }
        const std::string percent = std::to_string(std::lround(original * 100)) + "%";
        const std::string who = id + " (" + oneLine(monitor->display.name) + ")";
        try {
            const double reported = monitorBrightness(*monitor, original);
            if (!DisplayControl::takes(original, reported)) {
                throw ProbeError("the monitor reports " + std::to_string(std::lround(reported * 100)) +
                                 "% after being set to " + percent);
            }
        } catch (const ProbeError& error) {
            err_ << prefix << who << ": not restored to " << percent << ": " << error.message() << '\n';
            failed = true;
            continue;
        }
        out_ << who << ": restored to " << percent << '\n';
        try {
            journal.forget(id);
        } catch (const ProbeError& error) {
            // Restored all the same; the next run sets the same value again.
            err_ << prefix << error.message() << '\n';
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

} // namespace lightwren::ddc

#include "ddc_command.h"

#include "ddcutil_client.h"
#include "display/display_control.h"
#include "display/drm_connectors.h"
#include "display/name_based_uuid.h"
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

} // namespace

int DdcCommand::run(const std::vector<std::string>& arguments) {
    constexpr std::string_view idOption = "-UUID=";
    constexpr std::string_view setOption = "-brightness=";
    if (arguments.size() == 1 && arguments[0] == "detect") {
        return detect();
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
              "       lightwren-ddc detect\n";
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
    const auto deadline = std::chrono::steady_clock::now() + budget;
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
        const DdcTarget where{monitor->bus, monitor->edid, monitor->connector};
        const DdcutilClient ddcutil(DdcutilClient::locate(), deadline);
        VcpValue value = ddcutil.readBrightness(where);
        if (fraction) {
            const auto raw = static_cast<int>(std::lround(*fraction * value.maximum));
            ddcutil.writeBrightness(where, raw);
            value = ddcutil.readBrightness(where);
        }
        out_ << DisplayControl::targetText(static_cast<double>(value.current) / value.maximum) << '\n';
        return 0;
    } catch (const ProbeError& error) {
        err_ << prefix << error.message() << '\n';
        return 1;
    }
}

} // namespace lightwren::ddc

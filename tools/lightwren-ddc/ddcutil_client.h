#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lightwren::ddc {

// A continuous VCP feature as ddcutil reports it.
struct VcpValue {
    int current = 0;
    int maximum = 0;
};

// How ddcutil is told which monitor to talk to: its I2C bus, or where sysfs names none (NVIDIA's
// driver, MST hubs), the monitor's EDID, which ddcutil matches itself.
struct DdcTarget {
    std::optional<int> bus;
    std::vector<std::uint8_t> edid; // the 128-byte base block
    std::string connector;

    std::vector<std::string> arguments() const;
    // "bus 7", or "card0-DP-1 (found by EDID)".
    std::string describe() const;
};

// The brightness line of `ddcutil --terse getvcp 10` ("VCP 10 C <cur> <max>") anywhere in the output.
std::optional<VcpValue> parseTerseBrightness(std::string_view output);

// The two set-up faults every DDC/CI user meets, with what to do about them; `devices` names the
// device nodes, e.g. "/dev/i2c-7".
std::string missingModuleReason();
std::string noAccessReason(const std::string& devices);

// Why a ddcutil run failed, in one line: the line about the bus asked rather than warnings about
// others, and the known causes (module, permission, monitor silent) as what to do about them.
std::string failureReason(std::optional<int> bus, std::string_view output, std::string_view errors);

// Runs ddcutil for one monitor. Each call has its own time limit, since a monitor just out of standby
// may take seconds for every one. Failures throw Error with a one-line reason.
class DdcutilClient {
public:
    DdcutilClient(std::string executable, std::chrono::milliseconds callLimit);

    // LIGHTWREN_DDCUTIL when set, else ddcutil found on PATH; throws when there is none.
    static std::string locate();

    VcpValue readBrightness(const DdcTarget& target) const;
    void writeBrightness(const DdcTarget& target, int value) const;

private:
    struct Output {
        std::string out;
        std::string err;
    };
    Output run(const DdcTarget& target, const std::vector<std::string>& command) const;

    std::string executable_;
    std::chrono::milliseconds callLimit_;
};

// ddcutil runs in a process group of its own so a time-out ends whatever it started; these signals,
// when they end lightwren-ddc, end that group first. Call once at start.
void forwardTerminationToDdcutil();

// Printable, single-line and short, for echoing outside text in a reason.
std::string oneLine(std::string_view text);

} // namespace lightwren::ddc

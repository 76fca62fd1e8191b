#pragma once

#include <chrono>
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

// The brightness line of `ddcutil --terse getvcp 10` ("VCP 10 C <cur> <max>") anywhere in the output.
std::optional<VcpValue> parseTerseBrightness(std::string_view output);

// Runs ddcutil for one I2C bus. Every call shares one deadline, so the whole command stays inside the
// time its caller allows. Failures throw ProbeError with a one-line reason.
class DdcutilClient {
  public:
    DdcutilClient(std::string executable, std::chrono::steady_clock::time_point deadline);

    // LIGHTWREN_DDCUTIL when set, else ddcutil found on PATH; throws when there is none.
    static std::string locate();

    VcpValue readBrightness(int bus) const;
    void writeBrightness(int bus, int value) const;

  private:
    std::string run(int bus, const std::vector<std::string>& command) const;

    std::string executable_;
    std::chrono::steady_clock::time_point deadline_;
};

// Printable, single-line and short, for echoing outside text in a reason.
std::string oneLine(std::string_view text);

} // namespace lightwren::ddc

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lightwren::ddc {

// A continuous VCP feature as the monitor reports it.
struct VcpValue {
    int current = 0;
    int maximum = 0;
};

// The two set-up faults every DDC/CI user meets, with what to do about them; `devices` names the
// device nodes, e.g. "/dev/i2c-7".
std::string missingModuleReason();
std::string noAccessReason(const std::string& devices);

// LIGHTWREN_DEV_ROOT when set, else /dev: where the I2C device nodes are looked for.
std::filesystem::path devRoot();

// Printable, single-line and short, for echoing outside text in a reason.
std::string oneLine(std::string_view text);

} // namespace lightwren::ddc

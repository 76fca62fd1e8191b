/*
 * Builds the texts for the set-up faults, picks the directory that holds the device nodes, and
 * trims outside text for messages; no state is kept between calls.
 */
#include "ddc_reasons.h"

#include <cstdlib>

namespace lightwren::ddc {
namespace {

constexpr std::size_t reasonLimit = 160;

} // namespace

std::string missingModuleReason() {
    return "the i2c-dev module is not loaded (sudo modprobe i2c-dev)";
}

std::string noAccessReason(const std::string& devices) {
    return "no read-write access to " + devices +
           " (install ddcutil's udev rule, or join the i2c group and log in again)";
}

std::filesystem::path devRoot() {
    const char* root = std::getenv("LIGHTWREN_DEV_ROOT");
    return root != nullptr && *root != '\0' ? std::filesystem::path(root) : std::filesystem::path("/dev");
}

std::string oneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        // Tested before appending, so exactly 160 bytes pass unmarked and a 161st brings the dots:
        // 163 bytes at most.
        if (line.size() >= reasonLimit) {
            line += "...";
            break;
        }
        // Without the cast, bytes from 0x80 up could be negative where char is signed, and would
        // be blanked.
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    const auto end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    const auto start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

} // namespace lightwren::ddc

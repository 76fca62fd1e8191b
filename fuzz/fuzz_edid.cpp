// Any bytes in a connector's edid file must give an identity: an intact EDID's, or one made of what
// can be read of a damaged one. Either must hold up the promises the rest of the program relies on.

#include "display/edid.h"
#include "display/name_based_uuid.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

bool sound(const lightwren::EdidIdentity& identity) {
    bool printable = !identity.name.empty();
    for (const char c : identity.name) {
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    const bool upperCase = identity.id.find_first_of("abcdef") == std::string::npos;
    return printable && upperCase && lightwren::isUuidText(identity.id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto intact = lightwren::identifyEdid(std::span(data, size));
    const auto connected = lightwren::identifyConnectedMonitor(std::span(data, size), "card0-DP-1");
    if (!sound(connected) || connected.damaged == intact.has_value()) {
        std::abort();
    }
    if (intact && (!sound(*intact) || size < 128 || intact->id != connected.id)) {
        std::abort();
    }
    return 0;
}

// Any bytes in a connector's edid file must give an identity or nothing; what is accepted must hold
// up the promises the rest of the program relies on.

#include "display/edid.h"
#include "display/name_based_uuid.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto identity = lightwren::identifyEdid(std::span(data, size));
    if (!identity) {
        return 0;
    }
    bool printable = !identity->name.empty();
    for (const char c : identity->name) {
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    const bool upperCase = identity->id.find_first_of("abcdef") == std::string::npos;
    if (!printable || !upperCase || !lightwren::isUuidText(identity->id) || size < 128) {
        std::abort();
    }
    return 0;
}

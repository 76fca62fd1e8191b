// Every argument list must give Options or an Error: nothing else may escape, nothing may crash.

#include "platform/error.h"
#include "probe/options.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL separates arguments, as in a real argv.
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) {
        arguments.push_back(current);
    }
    try {
        const lightwren::Options options = lightwren::Options::parse(arguments);
        // What parses must satisfy the parser's own promises.
        const bool sane = options.command != "worker" && !(options.camera && options.cameraID) &&
                          std::isfinite(options.seconds) && std::isfinite(options.intervalSeconds) &&
                          (options.command != "sample" || options.camera || options.cameraID);
        if (!sane) {
            std::abort();
        }
    } catch (const lightwren::Error&) {
    }
    return 0;
}

#pragma once

#include <string>

namespace lightwren {

// A camera offered to the user.
struct CameraChoice {
    std::string id;
    std::string name;
    bool exposureLock = false;
    bool busy = false;

    bool operator==(const CameraChoice&) const = default;
};

} // namespace lightwren

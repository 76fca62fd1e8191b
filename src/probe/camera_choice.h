#pragma once

#include <string>

namespace lightwren {

// A camera offered to the user.
struct CameraChoice {
    std::string id;
    std::string name;
    bool exposureLock = false;
    bool busy = false;
    // "manual", "auto-only" (the camera always sets its own exposure) or "none".
    std::string exposureControl = "none";

    bool operator==(const CameraChoice&) const = default;
};

} // namespace lightwren

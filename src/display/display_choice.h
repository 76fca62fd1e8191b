#pragma once

#include <string>
#include <vector>

namespace lightwren {

// An external monitor: its display UUID (upper-case 8-4-4-4-12) and the name shown to the user.
struct DisplayChoice {
    std::string id;
    std::string name;
    // Its EDID failed its checks (an adapter or KVM garbled it): the name and id come from what
    // could be read, or from the connector.
    bool edidDamaged = false;

    // The connected external monitors, in the kernel's connector order; never fails.
    static std::vector<DisplayChoice> connected();

    bool operator==(const DisplayChoice&) const = default;
};

} // namespace lightwren

#include "platform/camera/camera_service.h"

#include <limits>

namespace lightwren::camera {

double MediaTime::seconds() const {
    if (!isValid()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / static_cast<double>(timescale);
}

std::string fourCCText(FourCC code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

std::string permissionStatusName(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::NotDetermined:
        return "notDetermined";
    case PermissionStatus::Restricted:
        return "restricted";
    case PermissionStatus::Denied:
        return "denied";
    case PermissionStatus::Authorized:
        return "authorized";
    case PermissionStatus::Unknown:
        break;
    }
    return "unknown";
}

} // namespace lightwren::camera

/*
 * Maps failure kinds to report names and back through one table, so the two directions cannot
 * disagree. Other has no row: it gives an empty text, and any text without a row reads back as
 * Other.
 */
#include "platform/error.h"

#include <array>
#include <utility>

namespace lightwren {
namespace {

constexpr std::array<std::pair<FailureKind, const char*>, 3> kindNames{{
    {FailureKind::CameraBusy, "cameraBusy"},
    {FailureKind::CameraGone, "cameraGone"},
    {FailureKind::CameraCovered, "cameraCovered"},
}};

} // namespace

std::string failureKindName(FailureKind kind) {
    for (const auto& [known, name] : kindNames) {
        if (known == kind) {
            return name;
        }
    }
    return {};
}

FailureKind failureKindFromName(const std::string& name) {
    for (const auto& [kind, known] : kindNames) {
        if (name == known) {
            return kind;
        }
    }
    return FailureKind::Other;
}

} // namespace lightwren

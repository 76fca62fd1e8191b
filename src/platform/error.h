#pragma once

#include <stdexcept>
#include <string>

namespace lightwren {

// What went wrong, where the application words it its own way and waits instead of stopping.
enum class FailureKind {
    Other,
    CameraBusy,    // another program streams the camera, or it opened it while a reading held it
    CameraGone,    // unplugged or suspended
    CameraCovered, // the longest exposure still sees black
};

// The report member's value ("cameraBusy", ...); empty for Other.
std::string failureKindName(FailureKind kind);
// Other for a name it does not know.
FailureKind failureKindFromName(const std::string& name);

// The program's one error type: its description is exactly the message it carries.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, FailureKind kind = FailureKind::Other)
        : std::runtime_error(message), kind_(kind) {}

    std::string message() const { return what(); }
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

} // namespace lightwren

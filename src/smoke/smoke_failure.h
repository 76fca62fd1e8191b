#pragma once

#include <stdexcept>
#include <string>

namespace lightwren::smoke {

// A failed step of a self-check; its text is what the check prints after its prefix.
class SmokeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the process at once with the check's prefix and the text on stderr; no quit handling runs.
[[noreturn]] void failProcess(const char* prefix, const std::string& text);

} // namespace lightwren::smoke

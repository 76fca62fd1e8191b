#pragma once

#include <stdexcept>
#include <string>

namespace lightwren {

// The program's one error type: its description is exactly the message it carries.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

} // namespace lightwren

/*
 * Reads typed members from a JSON object, treating an absent member and a null one alike. The
 * optional readers return nothing for these and throw Error for a value of the wrong type. The
 * plain readers build on them and throw for absence too, with the same message.
 */
#include "probe/json_members.h"

#include "platform/error.h"

#include <cmath>
#include <limits>

namespace lightwren::json_members {
namespace {

[[noreturn]] void badMember(const char* name, const char* expected) {
    throw Error(std::string("JSON member \"") + name + "\" is missing or not " + expected + ".");
}

// The pointer leads into the given object and is valid only while that object lives unchanged. A
// value that is not an object counts as having no members.
const Json* find(const Json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

template <typename T> T required(const std::optional<T>& value, const char* name, const char* expected) {
    // Tests presence, not the value: 0, false or an empty text passes.
    if (!value) {
        badMember(name, expected);
    }
    return *value;
}

} // namespace

std::optional<double> optionalNumber(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        badMember(name, "a number");
    }
    // Whole numbers are accepted too: 3 is read as 3.0.
    return value->get<double>();
}

std::optional<int> optionalInteger(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    // Has to come before the signed test, which also holds for unsigned values:
    // 18446744073709551615 read as int64_t would wrap to -1 and be accepted.
    if (value->is_number_unsigned()) {
        const auto whole = value->get<std::uint64_t>();
        if (whole <= static_cast<std::uint64_t>(highest)) {
            return static_cast<int>(whole);
        }
    } else if (value->is_number_integer()) {
        const auto whole = value->get<std::int64_t>();
        if (whole >= lowest && whole <= highest) {
            return static_cast<int>(whole);
        }
    } else if (value->is_number_float()) {
        const double real = value->get<double>();
        // 640.0 is accepted, 640.5 and 1e10 are not, and NaN fails the first comparison. The range
        // is tested before the cast, which is undefined for a value that int cannot hold.
        if (std::trunc(real) == real && real >= lowest && real <= highest) {
            return static_cast<int>(real);
        }
    }
    // Reached by numbers out of range or with a fraction as well as by other types.
    badMember(name, "an integer");
}

std::optional<std::string> optionalText(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        badMember(name, "a text");
    }
    return value->get<std::string>();
}

std::optional<bool> optionalBoolean(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        badMember(name, "a Boolean");
    }
    return value->get<bool>();
}

double number(const Json& object, const char* name) {
    return required(optionalNumber(object, name), name, "a number");
}

int integer(const Json& object, const char* name) {
    return required(optionalInteger(object, name), name, "an integer");
}

std::string text(const Json& object, const char* name) {
    return required(optionalText(object, name), name, "a text");
}

} // namespace lightwren::json_members

#pragma once

#include "platform/json_text.h"

#include <optional>
#include <string>

namespace lightwren::json_members {

// Typed reads of one member of a JSON object. A null member counts as absent. The required forms
// throw Error for an absent member, the optional ones give nothing; both throw Error for a
// member of the wrong type. Integers accept whole numbers written as reals (640.0) within int range.
std::optional<double> optionalNumber(const Json& object, const char* name);
std::optional<int> optionalInteger(const Json& object, const char* name);
std::optional<std::string> optionalText(const Json& object, const char* name);
std::optional<bool> optionalBoolean(const Json& object, const char* name);

double number(const Json& object, const char* name);
int integer(const Json& object, const char* name);
std::string text(const Json& object, const char* name);

} // namespace lightwren::json_members

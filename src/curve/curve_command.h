#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace lightwren {

// `lightwren curve show [--monitor ID]` prints the kept curves as JSON;
// `lightwren curve replay [--state FILE]` drives a CurveLearner from JSON lines on `in`, one
// flushed answer line on `out` for each. `arguments` are those after "curve". Returns the exit status.
int runCurveCommand(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err);

} // namespace lightwren

#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace lightwren::ddc {

// The brightness tool's command line:
//   get -UUID=<id> -brightness
//   set get -UUID=<id> -brightness=<fraction>
//   detect
// The first two print one number, the brightness as a fraction 0..1. Failures print one line on the
// error stream and give a non-zero status (1; 2 for a command line it does not know).
class DdcCommand {
  public:
    // Below the application's 5-second limit, so a stuck ddcutil is reported rather than killed.
    static constexpr std::chrono::milliseconds budget{4500};

    DdcCommand(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    int run(const std::vector<std::string>& arguments);

  private:
    int detect();
    int brightness(const std::string& id, const std::string* target);
    static void usage(std::ostream& stream);

    std::ostream& out_;
    std::ostream& err_;
};

} // namespace lightwren::ddc

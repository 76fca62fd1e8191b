#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace lightwren::ddc {

// The brightness tool's command line:
//   get -UUID=<id> -brightness
//   set get -UUID=<id> -brightness=<fraction>
//   detect
//   restore
// The first two print one number, the brightness as a fraction 0..1. Failures print one line on the
// error stream and give a non-zero status (1; 2 for a command line it does not know). `restore` puts
// back every connected monitor the restore journal names, one line per monitor, and fails when any
// of them could not be put back.
class DdcCommand {
  public:
    // A monitor just out of standby may take 3 s for each call; the rest is the machine's share.
    // Three calls stay below the application's limit, so a stuck ddcutil is reported, not killed.
    static constexpr std::chrono::milliseconds callLimit{4000};

    // The journal `restore` reads: the standard one unless given.
    DdcCommand(std::ostream& out, std::ostream& err, std::filesystem::path journal = {})
        : out_(out), err_(err), journal_(std::move(journal)) {}

    int run(const std::vector<std::string>& arguments);

  private:
    int detect();
    int brightness(const std::string& id, const std::string* target);
    int restore();
    static void usage(std::ostream& stream);

    std::ostream& out_;
    std::ostream& err_;
    std::filesystem::path journal_;
};

} // namespace lightwren::ddc

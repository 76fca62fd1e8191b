#pragma once

#include "display/display_control.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace lightwren {
class RestoreJournal;
}

namespace lightwren::ddc {

// Puts every connected monitor in the owned journal back to its original, all at once, one line
// per monitor; a restored monitor leaves the journal. Returns whether every connected one is back.
bool restoreJournal(RestoreJournal& journal, std::ostream& out, std::ostream& err);

// The brightness tool's command line:
//   get -UUID=<id> -brightness
//   set get -UUID=<id> -brightness=<fraction>
//   detect
//   restore
//   serve [--pid <application> --journal <file>]
//   --help | -h, --version
// The first two print one number, the brightness as a fraction 0..1. Failures print one line on the
// error stream and give a non-zero status (1; 2 for a command line it does not know, naming an
// unknown option). `restore` puts
// back every connected monitor the restore journal names, one line per monitor, and fails when any
// of them could not be put back. `detect` lists the monitors and adds one line on the error stream
// when the i2c-dev module is missing or this user cannot open their device nodes
// (LIGHTWREN_DEV_ROOT stands in for /dev). `restore` waits a moment for a restore already
// under way. `serve` is started by the application (see ddc_server.h).
class DdcCommand {
public:
    // The journal `restore` reads: the standard one unless given.
    DdcCommand(std::ostream& out, std::ostream& err, std::filesystem::path journal = {})
        : out_(out), err_(err), journal_(std::move(journal)) {}

    int run(const std::vector<std::string>& arguments);

private:
    int detect();
    int brightness(const std::string& id, const std::string* target);
    int restore();
    int serve(const std::string& pid, const std::string& journal);
    static void usage(std::ostream& stream);

    std::ostream& out_;
    std::ostream& err_;
    std::filesystem::path journal_;
};

} // namespace lightwren::ddc

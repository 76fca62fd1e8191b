/*
 * Turns the command line into one action: reading or setting one monitor's brightness, listing
 * monitors, restoring journalled values, or serving requests. The run method matches the arguments
 * exactly and returns the exit status: 2 for bad usage, otherwise what the chosen action returns.
 * Single requests and restores share monitorBrightness, which finds the bus, writes if asked and
 * reports a fraction. The restore action must claim the journal before it passes it to
 * restoreJournal, which works on the monitors in parallel and drops each entry only after its
 * value has been read back and accepted.
 */
#include "ddc_command.h"

#include "ddc_reasons.h"
#include "ddc_server.h"
#include "display/display_control.h"
#include "display/drm_connectors.h"
#include "display/name_based_uuid.h"
#include "display/restore_journal.h"
#include "edid_bus_finder.h"
#include "library_monitor.h"
#include "platform/error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

namespace fs = std::filesystem;

constexpr const char* prefix = "lightwren-ddc: ";

// The unsigned char parameter matters: toupper is undefined for the negative values a plain char
// can hold.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Without the library nothing tells which bus carries a monitor whose connector names none.
std::string busText(const std::optional<int>& bus) {
    return bus ? "i2c-" + std::to_string(*bus) : "no bus named";
}

bool readWritable(const std::filesystem::path& device) {
    return ::access(device.c_str(), R_OK | W_OK) == 0;
}

// What keeps DDC/CI from these monitors' buses before any is opened, in one line; nothing when
// the device nodes are there and open to this user. A monitor without a bus may be on any node, so
// one usable node is enough for it.
std::optional<std::string> i2cSetUpFault(const std::vector<DrmMonitor>& monitors,
                                         const std::filesystem::path& dev) {
    if (monitors.empty()) {
        return std::nullopt;
    }
    // A set, so that two monitors on one bus name its node once in the message.
    std::set<int> buses;
    bool needsAny = false;
    for (const auto& monitor : monitors) {
        if (monitor.bus) {
            buses.insert(*monitor.bus);
        } else {
            needsAny = true;
        }
    }
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    // The error_code forms keep an unreadable or absent directory from throwing; the loop just
    // ends, and with no node found that far it is reported like a missing module.
    for (std::filesystem::directory_iterator it(dev, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("i2c-")) {
            nodes.push_back(it->path());
        }
    }
    // i2c-dev makes a node for every adapter, so none at all means the module is missing.
    if (nodes.empty()) {
        return missingModuleReason();
    }
    std::string denied;
    for (const int bus : buses) {
        const auto node = dev / ("i2c-" + std::to_string(bus));
        std::error_code missing;
        // A named bus whose node does not exist is passed over, as only nodes that are there but
        // closed to this user belong in the list. Two such nodes read as "/dev/i2c-4, /dev/i2c-7"
        // when dev is /dev.
        if (std::filesystem::exists(node, missing) && !readWritable(node)) {
            denied += (denied.empty() ? "" : ", ") + node.string();
        }
    }
    // Reached for monitors with no bus named: a single usable node clears them, and only when
    // every node is closed is the whole "i2c-*" pattern added.
    if (needsAny && std::none_of(nodes.begin(), nodes.end(), readWritable)) {
        denied += (denied.empty() ? "" : ", ") + (dev / "i2c-*").string();
    }
    if (!denied.empty()) {
        return noAccessReason(oneLine(denied));
    }
    return std::nullopt;
}

// The cast keeps the division from being done on integers, where 50 of 100 would give 0 instead of
// 0.5.
double fractionOf(const VcpValue& value) {
    return static_cast<double>(value.current) / value.maximum;
}

// The same as the server does it, in this process: the scale read once, then a write and its read-back.
double monitorBrightness(const DrmMonitor& monitor, const std::vector<DrmMonitor>& connected,
                         EdidBusFinder& edidBuses, std::optional<double> target) {
    LibraryMonitor::startLibrary();
    // The connector's own bus number wins; the EDID search runs only when there is none, and gets
    // all the connected monitors along with the wanted one.
    const int bus = monitor.bus ? *monitor.bus : edidBuses.busOf(monitor, connected);
    LibraryMonitor library(bus, monitor.display.name, monitor.display.edidDamaged,
                           drmRoot() / monitor.connector);
    if (!target) {
        const VcpValue value = library.read();
        return fractionOf(value);
    }
    const int maximum = library.maximum();
    // Rounded to the nearest step of the monitor's own scale: 0.333 on a maximum of 255 is 84.9,
    // so 85 is written. The result is therefore a step of that scale and may differ a little from
    // the target.
    const int raw = static_cast<int>(std::lround(*target * maximum));
    // Outside the try on purpose: a failed write must reach the caller, while only a failed
    // read-back is replaced by the value just written.
    library.write(raw);
    try {
        return fractionOf(library.read());
    } catch (const DdcFault&) {
        // The write went through; a monitor slow to answer again has still taken it.
        return static_cast<double>(raw) / maximum;
    }
}

} // namespace

// Each form is matched by its exact argument count and order, so a surplus or misplaced argument
// falls through to the usage text and status 2.
int DdcCommand::run(const std::vector<std::string>& arguments) {
    constexpr std::string_view idOption = "-UUID=";
    constexpr std::string_view setOption = "-brightness=";
    if (arguments.size() == 1 && arguments[0] == "detect") {
        return detect();
    }
    if (arguments.size() == 1 && arguments[0] == "restore") {
        return restore();
    }
    if (!arguments.empty() && arguments[0] == "serve" &&
        (arguments.size() == 1 ||
         (arguments.size() == 5 && arguments[1] == "--pid" && arguments[3] == "--journal"))) {
        // Empty strings stand for the two options not being given; the plain form serves without
        // an application to watch over.
        return serve(arguments.size() == 5 ? arguments[2] : std::string(),
                     arguments.size() == 5 ? arguments[4] : std::string());
    }
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        usage(out_);
        out_ << "\n"
                "Reads and sets external monitors' brightness over DDC/CI, through libddcutil.\n"
                "\n"
                "  get      print a monitor's brightness as a fraction from 0 to 1\n"
                "  set get  set it, then print what the monitor reports back\n"
                "  detect   list the connected external monitors: id, name, connector, I2C bus\n"
                "  restore  put back every monitor Lightwren left changed (after a crash)\n"
                "  serve    answers brightness requests on stdin, one JSON line each, over libddcutil;\n"
                "           with --pid and --journal also the restore guard\n"
                "\n"
                "Display ids are the ones detect lists. See lightwren-ddc(1).\n";
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        out_ << "lightwren-ddc " << LIGHTWREN_VERSION << '\n';
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == "get" && arguments[1].starts_with(idOption) &&
        arguments[2] == "-brightness") {
        // A null target means read only; the set form passes a pointer to its text instead.
        return brightness(arguments[1].substr(idOption.size()), nullptr);
    }
    if (arguments.size() == 4 && arguments[0] == "set" && arguments[1] == "get" &&
        arguments[2].starts_with(idOption) && arguments[3].starts_with(setOption)) {
        const std::string target = arguments[3].substr(setOption.size());
        return brightness(arguments[2].substr(idOption.size()), &target);
    }
    // Known options get here only with surplus arguments. For "--help extra" just the usage is
    // printed, while "--foo" is first named as unknown.
    const bool knownOption = !arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h" ||
                                                    arguments[0] == "--version");
    if (!arguments.empty() && arguments[0].starts_with('-') && !knownOption) {
        err_ << prefix << "unknown option '" << oneLine(arguments[0]) << "'\n";
    }
    usage(err_);
    return 2;
}

void DdcCommand::usage(std::ostream& stream) {
    stream << "usage: lightwren-ddc get -UUID=<display id> -brightness\n"
              "       lightwren-ddc set get -UUID=<display id> -brightness=<0..1>\n"
              "       lightwren-ddc detect\n"
              "       lightwren-ddc restore\n"
              "       lightwren-ddc serve [--pid <application> --journal <file>]\n";
}

// Prints one tab-separated line per monitor on out_ and keeps remarks on err_, so the list can be
// piped. The status is 0 even with no monitor or a set-up fault.
int DdcCommand::detect() {
    const auto monitors = connectedMonitors(drmRoot());
    if (monitors.empty()) {
        err_ << prefix << "no connected external monitor found under " << oneLine(drmRoot().string()) << '\n';
    }
    for (const auto& monitor : monitors) {
        out_ << monitor.display.id << '\t' << monitor.display.name << '\t' << monitor.connector << '\t'
             << busText(monitor.bus) << (monitor.display.edidDamaged ? "\tdamaged EDID" : "") << '\n';
    }
    // Listed all the same: the ids are right whether or not DDC/CI can reach the monitors yet.
    if (const auto fault = i2cSetUpFault(monitors, devRoot())) {
        err_ << prefix << *fault << '\n';
    }
    return 0;
}

// Checks the id and the target before looking for monitors, so a mistyped argument fails without
// any bus being touched. Errors of type Error end as one line on err_ and status 1.
int DdcCommand::brightness(const std::string& id, const std::string* target) {
    try {
        if (!isUuidText(id)) {
            throw Error("not a display id: " + oneLine(id));
        }
        std::optional<double> fraction;
        if (target != nullptr) {
            try {
                fraction = DisplayControl::parseBrightness(*target);
            } catch (const Error&) {
                throw Error("brightness must be a number from 0 to 1: " + oneLine(*target));
            }
        }
        // The comparison below is exact, so an id typed in lower case is raised first.
        const std::string wanted = upperCase(id);
        const auto monitors = connectedMonitors(drmRoot());
        const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                          [&](const DrmMonitor& m) { return m.display.id == wanted; });
        if (monitor == monitors.end()) {
            throw Error("no connected external monitor has id " + wanted);
        }
        double reported = 0;
        {
            // The inner block ends this object before the result is written to out_, so the answer
            // is not printed while library output is set aside.
            const LibraryOutputAside aside;
            EdidBusFinder edidBuses(monitors);
            reported = monitorBrightness(*monitor, monitors, edidBuses, fraction);
        }
        out_ << DisplayControl::targetText(reported) << '\n';
        return 0;
    } catch (const Error& error) {
        err_ << prefix << error.message() << '\n';
        return 1;
    }
}

int DdcCommand::restore() {
    // Long enough for a guard or another restore already under way to finish with slow monitors.
    constexpr std::chrono::seconds patience{5};
    // An explicit journal path wins over the standard file.
    RestoreJournal journal(journal_.empty() ? RestoreJournal::standardFile() : journal_, err_);
    try {
        // The claim comes before the entries are read, so that two processes do not restore from
        // the same journal at once. Finding it owned by another is not a failure and gives status
        // 0.
        if (!journal.claim(patience)) {
            // Its owner restores these monitors itself; doing it now would undo its session.
            err_ << prefix
                 << "Lightwren is running and keeps its monitors' brightness itself; nothing restored\n";
            return 0;
        }
    } catch (const Error& error) {
        err_ << prefix << error.message() << '\n';
        return 1;
    }
    if (journal.entries().empty()) {
        out_ << "no monitor is waiting for its brightness\n";
        return 0;
    }
    return restoreJournal(journal, out_, err_) ? 0 : 1;
}

int DdcCommand::serve(const std::string& pid, const std::string& journal) {
    std::optional<pid_t> application;
    if (!pid.empty()) {
        int number = 0;
        const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
        // The whole text must be a number: "12x" stops the parse early and is refused, as are an
        // overflowing number and anything up to 1.
        if (error != std::errc{} || end != pid.data() + pid.size() || number <= 1) {
            usage(err_);
            return 2;
        }
        application = number;
    }
    // Answers go out on what was stdout; anything the library prints goes to stderr instead.
    const int answers = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    DdcServer server(STDIN_FILENO, answers, err_, application, journal);
    const int status = server.run();
    ::close(answers);
    return status;
}

// Returns false if any connected monitor could not be restored or its entry not dropped. Monitors
// that are not connected keep their entries and do not count as failures.
bool restoreJournal(RestoreJournal& journal, std::ostream& out, std::ostream& err) {
    // A copy of its own, so that the threads forgetting entries do not disturb the loop over them.
    const auto entries = journal.entries();
    const auto monitors = connectedMonitors(drmRoot());
    struct Outcome {
        std::ostringstream out;
        std::ostringstream err;
        bool failed = false;
    };
    // Sized in full before any thread starts: the threads hold references to their elements, which
    // growing the vector would invalidate. Each writes only its own slot, so the outcomes need no
    // lock.
    std::vector<Outcome> outcomes(entries.size());
    std::optional<LibraryOutputAside> aside;
    aside.emplace();
    EdidBusFinder edidBuses(monitors);
    std::vector<std::thread> restores;
    std::size_t slot = 0;
    for (const auto& entry : entries) {
        Outcome& outcome = outcomes[slot++];
        const std::string id = entry.first;
        const double original = entry.second;
        const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                          [&](const DrmMonitor& m) { return m.display.id == id; });
        if (monitor == monitors.end()) {
            outcome.out << id << ": not connected; kept until it is\n";
            continue;
        }
        // One at a time would make the slowest monitor wait for all the others.
        restores.emplace_back([&outcome, &journal, &monitors, &edidBuses, id, original, monitor = *monitor] {
            const std::string percent = std::to_string(std::lround(original * 100)) + "%";
            const std::string who = id + " (" + oneLine(monitor.display.name) + ")";
            try {
                const double reported = monitorBrightness(monitor, monitors, edidBuses, original);
                // A write that went through is not enough: the reported value must be accepted for
                // the original. Otherwise the throw skips forget, and the entry stays for a later
                // run.
                if (!DisplayControl::takes(original, reported)) {
                    throw Error("the monitor reports " + std::to_string(std::lround(reported * 100)) +
                                "% after being set to " + percent);
                }
            } catch (const Error& error) {
                outcome.err << prefix << who << ": not restored to " << percent << ": " << error.message()
                            << '\n';
                outcome.failed = true;
                return;
            }
            outcome.out << who << ": restored to " << percent << '\n';
            try {
                journal.forget(id, original);
            } catch (const Error& error) {
                // Restored all the same; the next run sets the same value again.
                outcome.err << prefix << error.message() << '\n';
                outcome.failed = true;
            }
        });
    }
    // All threads must be joined before the outcomes are read and before the shared finder,
    // monitor list and journal can go away.
    for (auto& restore : restores) {
        restore.join();
    }
    // Ended before anything is printed, as in the single request.
    aside.reset();
    bool failed = false;
    // Printed in the order of the journal entries, whichever monitor finished first, so lines from
    // different threads do not mix.
    for (const auto& outcome : outcomes) {
        out << outcome.out.str();
        err << outcome.err.str();
        failed = failed || outcome.failed;
    }
    return !failed;
}

} // namespace lightwren::ddc

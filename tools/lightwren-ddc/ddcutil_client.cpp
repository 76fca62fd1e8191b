/*
 * Runs the ddcutil program once per request to read or set brightness, and turns what it prints
 * into a value or a one-line reason. Arguments are built from the target, run() starts the child
 * and throws on a time-out or non-zero status, and a read then parses standard output. A failed
 * run or a missing reading goes through failureReason(), which searches both streams. The one
 * atomic group id is shared by the whole process, so it can follow a single run at a time; signals
 * are passed on only after forwardTerminationToDdcutil() has been called.
 */
#include "ddcutil_client.h"

#include "display/brightness_tool.h"
#include "platform/child_process.h"
#include "platform/error.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

// Used twice: as the cap given to the child run and as the cut before failureReason() splits a
// stream into lines.
constexpr std::size_t outputLimit = 256 * 1024;
constexpr std::size_t reasonLimit = 160;
// The group of the ddcutil run in progress, for the signal handler; 0 when none runs.
std::atomic<pid_t> runningGroup{0};

// The whole text must be a non-negative int: "70" passes, while "", "70%", "-1" and a number too
// large for int give nothing.
std::optional<int> parseCount(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Lines come back through oneLine(), so later searches see only the first 160 bytes of a line.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream stream{std::string(text)};
    for (std::string line; std::getline(stream, line);) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            lines.push_back(oneLine(line));
        }
    }
    return lines;
}

bool contains(std::string_view line, std::string_view part) {
    return line.find(part) != std::string_view::npos;
}

// "/dev/i2c-7" but not "/dev/i2c-70".
bool namesBus(std::string_view line, int bus) {
    const std::string device = "/dev/i2c-" + std::to_string(bus);
    // Searching on from at + 1 matters when a longer number comes first: for bus 7, a line with
    // "/dev/i2c-70" and then "/dev/i2c-7" still matches.
    for (auto at = line.find(device); at != std::string_view::npos; at = line.find(device, at + 1)) {
        const auto after = at + device.size();
        if (after == line.size() || line[after] < '0' || line[after] > '9') {
            return true;
        }
    }
    return false;
}

// Maps ddcutil's wording to advice the user can act on. Access trouble is tested first, so a line
// that shows both kinds is reported as missing access. No match gives nothing, and the caller
// decides what to show.
std::optional<std::string> knownCause(std::string_view line, std::optional<int> bus) {
    if (contains(line, "Permission denied") || contains(line, "EACCES") || contains(line, "EPERM") ||
        contains(line, "not readable")) {
        return noAccessReason(bus ? "/dev/i2c-" + std::to_string(*bus) : std::string("/dev/i2c-*"));
    }
    if (contains(line, "No monitor detected") || contains(line, "DDC communication failed") ||
        contains(line, "VCP 10 ERR") || contains(line, "Display not found")) {
        return std::string("the monitor does not answer DDC/CI (switch DDC/CI on in the monitor's menu)");
    }
    return std::nullopt;
}

std::string_view cutAt(std::string_view text, std::size_t limit) {
    return text.substr(0, std::min(text.size(), limit));
}

} // namespace

std::vector<std::string> DdcTarget::arguments() const {
    if (bus) {
        return {"--bus", std::to_string(*bus)};
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // High half first, two digits a byte, so 0x0A becomes "0A" and keeps its leading zero.
    for (const std::uint8_t byte : edid) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return {"--edid", hex};
}

std::string DdcTarget::describe() const {
    return bus ? "bus " + std::to_string(*bus) : connector + " (found by EDID)";
}

std::string missingModuleReason() {
    return "the i2c-dev module is not loaded (sudo modprobe i2c-dev)";
}

std::string noAccessReason(const std::string& devices) {
    return "no read-write access to " + devices +
           " (install ddcutil's udev rule, or join the i2c group and log in again)";
}

// Goes from the surest evidence to the weakest: the missing module, a line naming this bus, a
// known cause on some line, then simply the first line. Reordering the passes changes which reason
// the user sees.
std::string failureReason(std::optional<int> bus, std::string_view output, std::string_view errors) {
    // Verdicts come on stdout, warnings (often about other buses) on stderr.
    std::vector<std::string> lines = nonEmptyLines(cutAt(output, outputLimit));
    // Marks where stdout ends in the joined list: with two verdict lines, index 2 is the first
    // warning.
    const std::size_t verdicts = lines.size();
    for (auto& line : nonEmptyLines(cutAt(errors, outputLimit))) {
        lines.push_back(std::move(line));
    }
    for (const auto& line : lines) {
        if (line.starts_with("No /dev/i2c devices exist")) {
            return missingModuleReason();
        }
    }
    if (bus) {
        for (const auto& line : lines) {
            if (namesBus(line, *bus)) {
                // A line about this very bus wins even when its cause is unknown; it is then shown
                // as it stands.
                return knownCause(line, bus).value_or(line);
            }
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A warning on stderr that names another bus says nothing about this monitor.
        if (i >= verdicts && contains(lines[i], "/dev/i2c-")) {
            continue;
        }
        if (const auto cause = knownCause(lines[i], bus)) {
            return *cause;
        }
    }
    // Stdout lines were put in first, so a warning is quoted only when stdout had no text.
    return lines.empty() ? std::string("no output") : lines.front();
}

std::string oneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        if (line.size() >= reasonLimit) {
            line += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    const auto end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    const auto start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

// Takes the first line of exactly five words in the expected form: "VCP 10 C 70 100" gives 70 of
// 100. A sixth word, another kind or a bad number skips the line. A maximum of 0 passes here and
// is refused in readBrightness().
std::optional<VcpValue> parseTerseBrightness(std::string_view output) {
    std::istringstream lines{std::string(output)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string vcp, feature, kind, current, maximum, extra;
        if (!(words >> vcp >> feature >> kind >> current >> maximum) || (words >> extra) || vcp != "VCP" ||
            feature != "10" || kind != "C") {
            continue;
        }
        const auto cur = parseCount(current);
        const auto max = parseCount(maximum);
        if (cur && max) {
            return VcpValue{*cur, *max};
        }
    }
    return std::nullopt;
}

DdcutilClient::DdcutilClient(std::string executable, std::chrono::milliseconds callLimit)
    : executable_(std::move(executable)), callLimit_(callLimit) {}

std::string DdcutilClient::locate() {
    // Run as given, so a wrong setting is reported as such rather than as a missing ddcutil.
    const char* configured = std::getenv("LIGHTWREN_DDCUTIL");
    // An empty setting counts as unset and falls through to the search.
    if (configured != nullptr && *configured != '\0') {
        return configured;
    }
    if (auto found = ddcutilPath()) {
        return *found;
    }
    throw Error("ddcutil is not installed (not found on PATH)");
}

DdcutilClient::Output DdcutilClient::run(const DdcTarget& target,
                                         const std::vector<std::string>& command) const {
    ChildRequest request;
    request.executable = executable_;
    request.arguments = target.arguments();
    request.arguments.insert(request.arguments.end(), command.begin(), command.end());
    // Apart: warnings must stay out of the number we print, and the verdict is on stdout.
    request.captureStandardError = true;
    // The time-out ends ddcutil's whole group, so nothing it (or a wrapper) started keeps the pipes
    // open past our limit; forwardTerminationToDdcutil() covers whoever stops us.
    request.newProcessGroup = true;
    // The pid serves as the group id, which holds only because the child gets a new process group.
    request.started = [](int pid) { runningGroup.store(pid); };
    request.timeoutSeconds = std::chrono::duration<double>(callLimit_).count();
    request.maxOutputBytes = outputLimit;

    ChildResult result;
    try {
        result = runChild(request);
    } catch (const std::system_error& error) {
        throw Error("cannot run ddcutil: " + oneLine(error.what()));
    }
    // Cleared before the result is judged, so the throws below don't leave the handler an id that
    // may later belong to another group.
    runningGroup.store(0);
    // Tested before the exit status, so a run that was cut off is reported as a time-out and not
    // as a ddcutil failure.
    if (result.timedOut) {
        throw Error("ddcutil did not answer in time on " + target.describe());
    }
    if (result.exitStatus != 0) {
        throw Error("ddcutil failed on " + target.describe() + ": " +
                    failureReason(target.bus, result.output, result.errorOutput));
    }
    return {std::move(result.output), std::move(result.errorOutput)};
}

VcpValue DdcutilClient::readBrightness(const DdcTarget& target) const {
    const Output output = run(target, {"--terse", "getvcp", "10"});
    const auto value = parseTerseBrightness(output.out);
    // Reached with exit status 0, so a run that succeeded without a usable line still yields a
    // reason drawn from its output.
    if (!value) {
        throw Error("ddcutil gave no brightness on " + target.describe() + ": " +
                    failureReason(target.bus, output.out, output.err));
    }
    // A maximum of 0 allows no fraction, and 120 of 100 would come out above 1.
    if (value->maximum == 0 || value->current > value->maximum) {
        throw Error("the monitor on " + target.describe() + " reports brightness " +
                    std::to_string(value->current) + " of " + std::to_string(value->maximum));
    }
    return *value;
}

void DdcutilClient::writeBrightness(const DdcTarget& target, int value) const {
    // The value is in the monitor's own units, not a fraction. With --noverify, success rests on
    // the exit status alone, since the new value isn't read back here.
    run(target, {"--noverify", "setvcp", "10", std::to_string(value)});
}

namespace {

void endDdcutilThenSelf(int number) {
    // The test for a positive id matters: kill() with 0 would signal this process's own group.
    // Restoring the default action and raising the signal again lets the parent see a death by
    // that signal.
    if (const pid_t group = runningGroup.load(); group > 0) {
        ::kill(-group, number);
    }
    ::signal(number, SIG_DFL);
    ::raise(number);
}

} // namespace

void forwardTerminationToDdcutil() {
    // These handlers are process-wide and replace earlier ones for the three signals.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(number, endDdcutilThenSelf);
    }
}

} // namespace lightwren::ddc

#include "ddcutil_client.h"

#include "luma/probe_error.h"
#include "platform/child_process.h"

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

constexpr std::size_t outputLimit = 256 * 1024;
constexpr std::size_t reasonLimit = 160;

std::optional<int> parseCount(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string firstLine(std::string_view output) {
    std::istringstream lines{std::string(output)};
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            return oneLine(line);
        }
    }
    return "no output";
}

} // namespace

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

DdcutilClient::DdcutilClient(std::string executable, std::chrono::steady_clock::time_point deadline)
    : executable_(std::move(executable)), deadline_(deadline) {}

std::string DdcutilClient::locate() {
    const char* configured = std::getenv("LIGHTWREN_DDCUTIL");
    if (configured != nullptr && *configured != '\0') {
        return configured;
    }
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = (directory.empty() ? std::string(".") : directory) + "/ddcutil";
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    throw ProbeError("ddcutil is not installed (not found on PATH)");
}

std::string DdcutilClient::run(int bus, const std::vector<std::string>& command) const {
    const auto left = std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
        throw ProbeError("out of time before ddcutil could run on bus " + std::to_string(bus));
    }
    ChildRequest request;
    request.executable = executable_;
    request.arguments = {"--bus", std::to_string(bus)};
    request.arguments.insert(request.arguments.end(), command.begin(), command.end());
    // Its warnings belong in our one-line reason, never beside the number we print.
    request.mergeStandardError = true;
    // Whoever stops us (the application's watchdog, Ctrl-C) stops ddcutil with us.
    request.newProcessGroup = false;
    request.timeoutSeconds = left;
    request.maxOutputBytes = outputLimit;

    ChildResult result;
    try {
        result = runChild(request);
    } catch (const std::system_error& error) {
        throw ProbeError("cannot run ddcutil: " + oneLine(error.what()));
    }
    if (result.timedOut) {
        throw ProbeError("ddcutil did not answer in time on bus " + std::to_string(bus));
    }
    if (result.exitStatus != 0) {
        throw ProbeError("ddcutil failed on bus " + std::to_string(bus) + ": " + firstLine(result.output));
    }
    return result.output;
}

VcpValue DdcutilClient::readBrightness(int bus) const {
    const std::string output = run(bus, {"--terse", "getvcp", "10"});
    const auto value = parseTerseBrightness(output);
    if (!value) {
        throw ProbeError("ddcutil gave no brightness on bus " + std::to_string(bus) + ": " +
                         firstLine(output));
    }
    if (value->maximum == 0 || value->current > value->maximum) {
        throw ProbeError("the monitor on bus " + std::to_string(bus) + " reports brightness " +
                         std::to_string(value->current) + " of " + std::to_string(value->maximum));
    }
    return *value;
}

void DdcutilClient::writeBrightness(int bus, int value) const {
    run(bus, {"--noverify", "setvcp", "10", std::to_string(value)});
}

} // namespace lightwren::ddc

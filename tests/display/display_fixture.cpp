#include "display_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lightwren::test {
namespace fs = std::filesystem;

fs::path drmData() {
    return fs::path(LIGHTWREN_TEST_DATA) / "drm";
}

std::vector<std::uint8_t> edidBytes(const std::string& name) {
    const std::string bytes = readFile(drmData() / "edid" / (name + ".bin"));
    // An empty EDID must not get through: a test that expects rejection would then pass for the
    // wrong reason.
    if (bytes.empty()) {
        throw std::runtime_error("missing EDID fixture " + name);
    }
    return {bytes.begin(), bytes.end()};
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is copied before setenv() below, which may invalidate the pointer getenv()
    // returned. An unset variable leaves previous_ empty, which the destructor tells apart from
    // one set to an empty string.
    if (const char* previous = std::getenv(name_.c_str())) {
        previous_ = previous;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

void DrmTree::addConnector(const std::string& name, const std::string& status,
                           const std::vector<std::uint8_t>& edid, std::optional<int> connectorId,
                           std::optional<int> bus) const {
    const fs::path connector = dir_.path() / name;
    fs::create_directories(connector);
    dir_.write(name + "/status", status + "\n");
    dir_.write(name + "/edid", std::string(edid.begin(), edid.end()));
    if (connectorId) {
        dir_.write(name + "/connector_id", std::to_string(*connectorId) + "\n");
    }
    // Only the folder's name carries the number: bus 12 becomes an empty folder i2c-12.
    if (bus) {
        fs::create_directories(connector / ("i2c-" + std::to_string(*bus)));
    }
}

void DrmTree::addDdcLink(const std::string& connector, int bus) const {
    // The adapter folder is called adapter-3, not i2c-3, so the number has to be found further
    // down, under i2c-dev.
    const fs::path adapter = dir_.path() / "adapters" / ("adapter-" + std::to_string(bus));
    fs::create_directories(adapter / "i2c-dev" / ("i2c-" + std::to_string(bus)));
    // addConnector() must have run for this name, since creating the link throws when the
    // connector's folder is missing.
    fs::create_directory_symlink(adapter, dir_.path() / connector / "ddc");
}

FakeMonitors::FakeMonitors() {
    fs::create_directory(devRoot());
    for (const char* node : {"i2c-4", "i2c-7"}) {
        dir_.write(std::string("dev/") + node, "");
        // Set explicitly because the umask may have withheld write access when the files were
        // created.
        fs::permissions(dir_.file("dev") / node, fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::group_write |
                                                     fs::perms::others_read | fs::perms::others_write);
    }
}

void FakeMonitors::add(int bus, int current, int maximum) const {
    // Current comes before maximum, the order state() reads. Adding a bus again replaces its
    // values.
    dir_.write("bus-" + std::to_string(bus), std::to_string(current) + " " + std::to_string(maximum) + "\n");
}

void FakeMonitors::findByEdid(const std::vector<std::uint8_t>& edid, int bus) const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const auto byte : edid) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    const std::string previous = fs::exists(dir_.file("edid-map")) ? dir_.read("edid-map") : "";
    // write() replaces the file, so the earlier lines go in front to keep other monitors mapped.
    dir_.write("edid-map", previous + hex + " " + std::to_string(bus) + "\n");
}

void FakeMonitors::misbehave(int bus, const std::string& mode) const {
    dir_.write("bus-" + std::to_string(bus) + ".mode", mode + "\n");
}

std::pair<int, int> FakeMonitors::state(int bus) const {
    std::istringstream stream(dir_.read("bus-" + std::to_string(bus)));
    // An empty file leaves both numbers at -1, which no monitor reports.
    std::pair<int, int> value{-1, -1};
    stream >> value.first >> value.second;
    return value;
}

std::vector<std::string> FakeMonitors::calls() const {
    std::vector<std::string> lines;
    // No log yet means that ddcutil has not run, which gives an empty list rather than an error.
    std::istringstream stream(fs::exists(dir_.file("calls")) ? dir_.read("calls") : "");
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::map<std::string, std::optional<std::string>> FakeMonitors::environment() const {
    return {{"FAKE_DDCUTIL_STATE", dir_.path().string()},
            {"LIGHTWREN_DDCUTIL", std::string(LIGHTWREN_FAKE_DDCUTIL)},
            {"LIGHTWREN_DRM_ROOT", (drmData() / "desk").string()},
            {"LIGHTWREN_DEV_ROOT", devRoot().string()},
            // What lightwren-ddc keeps between runs stays with these monitors.
            {"XDG_RUNTIME_DIR", dir_.path().string()}};
}

fs::path writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
    dir.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir.file(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return dir.file(name);
}

} // namespace lightwren::test

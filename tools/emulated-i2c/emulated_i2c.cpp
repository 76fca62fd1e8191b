// Emulated I2C buses with DDC/CI monitors, loaded with LD_PRELOAD. LIGHTWREN_EMULATED_I2C names a
// JSON description (see docs/emulated-i2c.md); its monitors appear as /dev/i2c-N nodes, as
// /sys/bus/i2c adapters and as /sys/class/drm connectors, and answer as monitors do: the EDID at 0x50,
// DDC/CI at 0x37 with its checksums, a minimum gap between transactions, standby, and the faults
// real monitors have. A monitor's state lives in files beside the description, so every process
// that loads this library (ddcutil, libddcutil, lightwren-ddc, a test) sees the same monitor.

#include "descriptor_table.h"
#include "device_files.h"
#include "loaded_once.h"
#include "path_calls.h"
#include "real_call.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace lightwren::emulated;

constexpr std::uint8_t ddcAddress = 0x37;
constexpr std::uint8_t edidAddress = 0x50;

struct Monitor {
    int bus = 0;
    std::string connector;
    std::string adapterName;
    std::vector<std::uint8_t> edid;
    // What the bus answers at 0x50 when the connector's EDID came from elsewhere (an override), or
    // when a KVM garbles the reads after the kernel's went through.
    std::optional<std::vector<std::uint8_t>> busEdid;
    int maximum = 100;
    int brightness = 50;
    int gapMs = 40;           // the least time from one transaction's end to the next one's start
    int replyMs = 30;         // from a request to its reply being ready; earlier reads get a null message
    int steps = 0;            // a coarse monitor takes only this many steps over its range
    bool ddc = true;          // DDC/CI switched on in the monitor's menu
    bool refusedOnce = false; // NAKs the first request of each process (a waking monitor, ENXIO)
    bool asleep = false;
    int transferMs = 0;      // how long each DDC/CI transfer holds the bus (a monitor stretching the clock)
    bool keepsLevel = false; // takes Set VCP but keeps its level (brightness locked by a picture mode)
    bool namesBus = true;    // false: its connector links no bus (NVIDIA's driver, some docks)
    std::string capabilities;
};

struct Emulation {
    std::string stateDir;
    std::string root; // the emulated /dev and /sys
    std::map<int, Monitor> monitors;
    bool vanished = false; // its description was removed: no monitors
    bool ownFolder = true; // the state lives beside the description
};

Emulation* loadWorld();
Emulation* world() {
    return loadedOnce<Emulation, loadWorld>();
}

// What an open node is doing: its slave address and the reply a read will get.
struct OpenNode {
    int bus = -1;
    std::uint8_t address = 0;
    std::uint8_t edidOffset = 0;
    std::vector<std::uint8_t> reply;
    std::int64_t replyReadyNs = 0;
};
constinit DescriptorTable<OpenNode> descriptors;
// Guarded by the table's lock, which every transfer holds. Never destroyed: libraries close their
// nodes from their own exit handlers, after ours have run.
std::set<int>& refusedThisProcess = *new std::set<int>;

using FopenFn = FILE* (*)(const char*, const char*);
using OpendirFn = DIR* (*)(const char*);

std::int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// --- state shared between processes -------------------------------------------------------------

struct SharedState {
    int brightness = 0;
    long transactions = 0;
    long refused = 0;
    std::int64_t lastEndNs = 0;
};

std::string statePath(int bus) {
    return world()->stateDir + "/i2c-" + std::to_string(bus) + ".state";
}

bool markedNow(int bus, const char* marker) {
    return exists(world()->stateDir + "/i2c-" + std::to_string(bus) + marker);
}

bool asleepNow(int bus) {
    return markedNow(bus, ".asleep");
}

// Its cable pulled: nothing answers on the bus, though the adapter and its node stay.
bool unpluggedNow(int bus) {
    return markedNow(bus, ".unplugged");
}

// The monitor as it behaves now: i2c-N.behaviour, when present, changes members of its description
// while programs run (a test makes a monitor slow, stubborn or silent halfway through).
Monitor behaving(int bus) {
    Monitor monitor = world()->monitors.at(bus);
    const std::string text = readSmallFile(world()->stateDir + "/i2c-" + std::to_string(bus) + ".behaviour");
    if (text.empty()) {
        return monitor;
    }
    const auto changes = nlohmann::json::parse(text, nullptr, false);
    if (changes.is_object()) {
        monitor.transferMs = changes.value("transferMs", monitor.transferMs);
        monitor.replyMs = changes.value("replyMs", monitor.replyMs);
        monitor.keepsLevel = changes.value("keepsLevel", monitor.keepsLevel);
        monitor.ddc = changes.value("ddc", monitor.ddc);
    }
    return monitor;
}

// Runs `change` on the monitor's state under an exclusive lock of its state file.
template <typename F> auto withState(int bus, F change) {
    const std::string path = statePath(bus);
    const int fd = REAL("open", OpenFn)(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ::flock(fd, LOCK_EX);
    SharedState state;
    char text[256] = {};
    const ssize_t got = REAL("read", ReadFn)(fd, text, sizeof text - 1);
    if (got > 0) {
        long long last = 0;
        std::sscanf(text, "brightness=%d\ntransactions=%ld\nrefused=%ld\nlastEnd=%lld", &state.brightness,
                    &state.transactions, &state.refused, &last);
        state.lastEndNs = last;
    } else {
        state.brightness = world()->monitors.at(bus).brightness;
    }
    auto result = change(state);
    const int length = std::snprintf(
        text, sizeof text, "brightness=%d\ntransactions=%ld\nrefused=%ld\nlastEnd=%lld\n", state.brightness,
        state.transactions, state.refused, static_cast<long long>(state.lastEndNs));
    ::lseek(fd, 0, SEEK_SET);
    if (::ftruncate(fd, 0) == 0) {
        (void)REAL("write", WriteFn)(fd, text, static_cast<size_t>(length));
    }
    ::flock(fd, LOCK_UN);
    REAL("close", CloseFn)(fd);
    return result;
}

// --- DDC/CI ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> reply{0x6E, static_cast<std::uint8_t>(0x80 | payload.size())};
    for (const auto byte : payload) {
        reply.push_back(byte);
    }
    std::uint8_t checksum = 0x50;
    for (const auto byte : reply) {
        checksum ^= byte;
    }
    reply.push_back(checksum);
    return reply;
}

std::vector<std::uint8_t> vcpReply(std::uint8_t code, bool supported, int maximum, int current) {
    return framed({0x02, static_cast<std::uint8_t>(supported ? 0x00 : 0x01), code, 0x00,
                   static_cast<std::uint8_t>(maximum >> 8), static_cast<std::uint8_t>(maximum & 0xFF),
                   static_cast<std::uint8_t>(current >> 8), static_cast<std::uint8_t>(current & 0xFF)});
}

int nearestStep(const Monitor& monitor, int value) {
    if (monitor.steps <= 0) {
        return value;
    }
    const double step = static_cast<double>(monitor.maximum) / monitor.steps;
    return static_cast<int>(std::lround(std::lround(value / step) * step));
}

// With LIGHTWREN_EMULATED_I2C_WRITES naming a file, every Set VCP taken appends "i2c-N setvcp V -> L"
// there (L the level after it), for watching the demo or checking it after its directory is gone.
void noteWrite(int bus, int value, int level) {
    const char* file = std::getenv("LIGHTWREN_EMULATED_I2C_WRITES");
    if (file == nullptr || *file == '\0') {
        return;
    }
    char line[96];
    const int length = std::snprintf(line, sizeof line, "i2c-%d setvcp %d -> %d\n", bus, value, level);
    const int fd = REAL("open", OpenFn)(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)REAL("write", WriteFn)(fd, line, static_cast<size_t>(length));
        REAL("close", CloseFn)(fd);
    }
}

// A request written to the monitor at 0x37. Returns false, with errno, when the monitor NAKs it.
bool ddcWrite(OpenNode& node, const std::uint8_t* data, std::size_t size) {
    const Monitor monitor = behaving(node.bus);
    if (asleepNow(node.bus)) {
        errno = ENXIO;
        return false;
    }
    if (monitor.refusedOnce && refusedThisProcess.insert(node.bus).second) {
        errno = ENXIO;
        return false;
    }
    if (size < 3 || data[0] != 0x51 || (data[1] & 0x80) == 0 || std::size_t(data[1] & 0x7F) + 3 != size) {
        return true; // not a DDC/CI message (ddcutil probes the address with one byte): taken and ignored
    }
    const std::int64_t start = nowNs();
    const bool inTime = withState(node.bus, [&](SharedState& state) {
        if (start - state.lastEndNs < static_cast<std::int64_t>(monitor.gapMs) * 1'000'000) {
            ++state.refused;
            return false;
        }
        ++state.transactions;
        state.lastEndNs = nowNs();
        std::uint8_t checksum = 0x6E;
        for (std::size_t i = 0; i + 1 < size; ++i) {
            checksum ^= data[i];
        }
        node.reply.clear();
        node.replyReadyNs = state.lastEndNs + static_cast<std::int64_t>(monitor.replyMs) * 1'000'000;
        if (checksum != data[size - 1] || !monitor.ddc) {
            return true;
        }
        const std::uint8_t* payload = data + 2;
        const std::size_t length = data[1] & 0x7F;
        if (payload[0] == 0x01 && length == 2) {
            const std::uint8_t code = payload[1];
            if (code == 0x10) {
                node.reply = vcpReply(code, true, monitor.maximum, state.brightness);
            } else if (code == 0xDF) {
                node.reply = vcpReply(code, true, 0xFFFF, 0x0202);
            } else {
                node.reply = vcpReply(code, false, 0, 0);
            }
        } else if (payload[0] == 0x03 && length == 4 && payload[1] == 0x10) {
            const int value = (payload[2] << 8) | payload[3];
            if (!monitor.keepsLevel) {
                state.brightness = nearestStep(monitor, std::min(value, monitor.maximum));
            }
            noteWrite(node.bus, value, state.brightness);
        } else if (payload[0] == 0xF3 && length == 3) {
            const std::size_t offset = (static_cast<std::size_t>(payload[1]) << 8) | payload[2];
            std::vector<std::uint8_t> fragment{0xE3, payload[1], payload[2]};
            for (std::size_t i = offset; i < monitor.capabilities.size() && i < offset + 32; ++i) {
                fragment.push_back(static_cast<std::uint8_t>(monitor.capabilities[i]));
            }
            node.reply = framed(fragment);
        }
        return true;
    });
    if (!inTime) {
        errno = ENXIO;
        return false;
    }
    return true;
}

bool ddcRead(OpenNode& node, std::uint8_t* data, std::size_t size) {
    if (asleepNow(node.bus)) {
        errno = ENXIO;
        return false;
    }
    std::vector<std::uint8_t> reply = framed({}); // the null message: nothing to say (yet)
    if (!node.reply.empty() && nowNs() >= node.replyReadyNs) {
        reply = std::move(node.reply);
        node.reply.clear();
    }
    withState(node.bus, [&](SharedState& state) {
        state.lastEndNs = nowNs();
        return 0;
    });
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = i < reply.size() ? reply[i] : 0xFF;
    }
    return true;
}

bool edidRead(OpenNode& node, std::uint8_t* data, std::size_t size) {
    const Monitor& monitor = world()->monitors.at(node.bus);
    const auto& edid = monitor.busEdid ? *monitor.busEdid : monitor.edid;
    if (edid.empty()) {
        errno = ENXIO;
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = node.edidOffset + i;
        data[i] = at < edid.size() ? edid[at] : 0xFF;
    }
    node.edidOffset = static_cast<std::uint8_t>(node.edidOffset + size);
    return true;
}

bool logging() {
    static const bool on = std::getenv("LIGHTWREN_EMULATED_I2C_LOG") != nullptr;
    return on;
}

void logTransfer(int bus, std::uint8_t address, bool reading, const std::uint8_t* data, std::size_t size,
                 bool ok) {
    std::string bytes;
    for (std::size_t i = 0; i < size && i < 16; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", data[i]);
        bytes += hex;
    }
    std::fprintf(stderr, "i2c-%d %.3f %s 0x%02X%s%s\n", bus,
                 static_cast<double>(nowNs() % 100'000'000'000) / 1e9, reading ? "read" : "write", address,
                 bytes.c_str(), ok ? "" : " NAK");
}

bool transferTo(OpenNode& node, std::uint8_t address, bool reading, std::uint8_t* data, std::size_t size) {
    if (unpluggedNow(node.bus)) {
        errno = ENXIO;
        return false;
    }
    if (address == ddcAddress) {
        return reading ? ddcRead(node, data, size) : ddcWrite(node, data, size);
    }
    if (address == edidAddress) {
        if (reading) {
            return edidRead(node, data, size);
        }
        if (size >= 1) {
            node.edidOffset = data[0];
        }
        return true;
    }
    errno = ENXIO; // nothing answers at other addresses
    return false;
}

// Without the lock, which a transfer holds for as long as the monitor takes.
int emulatedBusOf(int fd) {
    return descriptors.tag(fd) - 1;
}

bool transfer(int fd, std::uint8_t address, bool reading, std::uint8_t* data, std::size_t size) {
    if (address == ddcAddress) {
        // Outside the lock: a slow monitor holds its own bus, never the others this process drives.
        if (const int bus = emulatedBusOf(fd); bus >= 0) {
            if (const int holdMs = behaving(bus).transferMs; holdMs > 0) {
                const timespec hold{holdMs / 1000, static_cast<long>(holdMs % 1000) * 1'000'000};
                nanosleep(&hold, nullptr);
            }
        }
    }
    return descriptors.with(fd, [&](OpenNode* node) {
        if (node == nullptr) {
            errno = EBADF;
            return false;
        }
        const bool ok = transferTo(*node, address, reading, data, size);
        if (logging()) {
            const int saved = errno;
            logTransfer(node->bus, address, reading, data, size, ok);
            errno = saved;
        }
        return ok;
    });
}

// A node whose mode grants nobody anything is refused even to root, so tests run as root see what a
// user outside the i2c group sees.
bool deniedNode(const char* path) {
    if (world() == nullptr || path == nullptr) {
        return false;
    }
    const auto bus = numberAfter(path, "/dev/i2c-");
    if (!bus || world()->monitors.count(*bus) == 0) {
        return false;
    }
    struct stat info {};
    return REAL("stat", StatFn)(redirected(path).c_str(), &info) == 0 && (info.st_mode & 0777) == 0;
}

int registered(int fd, const char* path) {
    if (!DescriptorTable<OpenNode>::fits(fd) || world() == nullptr) {
        return fd;
    }
    if (const auto bus = numberAfter(path, "/dev/i2c-"); bus && world()->monitors.count(*bus) != 0) {
        OpenNode node;
        node.bus = *bus;
        descriptors.add(fd, std::move(node), *bus + 1);
    }
    return fd;
}

std::uint8_t slaveAddress(int fd) {
    return descriptors.with(
        fd, [](const OpenNode* node) { return node == nullptr ? std::uint8_t{0} : node->address; });
}

// --- the files that make the emulated world -------------------------------------------------------

std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

void buildTree(const Emulation& world) {
    int connectorId = 70;
    for (const auto& [bus, monitor] : world.monitors) {
        const std::string name = "i2c-" + std::to_string(bus);
        makeDirectories(world.root + "/dev");
        createFile(world.root + "/dev/" + name);
        const std::string card = monitor.connector.substr(0, monitor.connector.find('-'));
        makeDirectories(world.root + "/sys/class/drm/" + card);
        replaceFile(world.root + "/sys/class/drm/" + card + "/dev", "226:0\n");
        const std::string connector = world.root + "/sys/class/drm/" + monitor.connector;
        makeDirectories(connector);
        if (monitor.namesBus) {
            makeDirectories(connector + "/" + name);
            replaceFile(connector + "/" + name + "/name", monitor.adapterName + "\n");
        }
        replaceFile(connector + "/status", "connected\n");
        replaceFile(connector + "/enabled", "enabled\n");
        replaceFile(connector + "/dpms", monitor.asleep ? "Off\n" : "On\n");
        replaceFile(connector + "/connector_id", std::to_string(connectorId++) + "\n");
        replaceFile(connector + "/edid", std::string(monitor.edid.begin(), monitor.edid.end()));
        const std::string adapter = world.root + "/sys/bus/i2c/devices/" + name;
        makeDirectories(adapter);
        replaceFile(adapter + "/name", monitor.adapterName + "\n");
        makeDirectories(world.root + "/sys/class/i2c-dev/" + name);
        replaceFile(world.root + "/sys/class/i2c-dev/" + name + "/name", monitor.adapterName + "\n");
        replaceFile(world.root + "/sys/class/i2c-dev/" + name + "/dev", "89:" + std::to_string(bus) + "\n");
        replaceFile(world.root + "/sys/class/i2c-dev/" + name + "/uevent",
                    "MAJOR=89\nMINOR=" + std::to_string(bus) + "\nDEVNAME=" + name + "\n");
        createLink("../../i2c-dev", world.root + "/sys/class/i2c-dev/" + name + "/subsystem");
    }
}

std::string defaultCapabilities() {
    return "(prot(monitor)type(LCD)model(Emulated)cmds(01 02 03 0C E3 F3)vcp(02 10 DF)mccs_ver(2.2))";
}

// The first process to load a description sets its monitors up; later ones find them.
void seed(const Emulation& world) {
    if (!world.ownFolder) {
        makeDirectories(world.stateDir);
    } else if (!exists(world.stateDir)) {
        return; // put away since we read the description
    }
    layOutOnce(world.root, [&world] {
        buildTree(world);
        for (const auto& [bus, monitor] : world.monitors) {
            if (monitor.asleep) {
                replaceFile(world.stateDir + "/i2c-" + std::to_string(bus) + ".asleep", "");
            }
        }
    });
}

Emulation* loadWorld() {
    const char* description = std::getenv("LIGHTWREN_EMULATED_I2C");
    if (description == nullptr || *description == '\0') {
        return nullptr;
    }
    const std::string directory = folderOf(description);
    struct stat info {};
    if (REAL("stat", StatFn)(description, &info) != 0 && errno == ENOENT) {
        // The description's folder is being put away while programs it started still start others
        // (a shell's rm, a helper restoring): its monitors are gone, as if unplugged. Never the real
        // buses, and nothing rebuilt in a folder that is going.
        auto* unplugged = new Emulation;
        unplugged->stateDir = directory;
        unplugged->root = directory + "/root";
        unplugged->vanished = true;
        return unplugged;
    }
    const auto document = readDescription(description, "monitors", "bus");
    if (document.is_null()) {
        return nullptr;
    }
    auto* world = new Emulation;
    world->stateDir = document.value("stateDirectory", directory);
    world->ownFolder = world->stateDir == directory;
    world->root = world->stateDir + "/root";
    int index = 1;
    for (const auto& entry : document["monitors"]) {
        Monitor monitor;
        monitor.bus = entry.value("bus", index + 2);
        monitor.connector = entry.value("connector", "card0-DP-" + std::to_string(index));
        monitor.adapterName =
            entry.value("adapterName", "DPDDC-" + std::string(1, static_cast<char>('A' + index)));
        monitor.edid = hexBytes(entry.value("edid", std::string()));
        if (entry.contains("busEdid")) {
            monitor.busEdid = hexBytes(entry.value("busEdid", std::string()));
        }
        monitor.maximum = entry.value("maximum", 100);
        monitor.brightness = entry.value("brightness", 50);
        monitor.gapMs = entry.value("gapMs", 40);
        monitor.replyMs = entry.value("replyMs", 30);
        monitor.steps = entry.value("steps", 0);
        monitor.ddc = entry.value("ddc", true);
        monitor.refusedOnce = entry.value("refusedOnce", false);
        monitor.asleep = entry.value("asleep", false);
        monitor.transferMs = entry.value("transferMs", 0);
        monitor.keepsLevel = entry.value("keepsLevel", false);
        monitor.namesBus = entry.value("namesBus", true);
        monitor.capabilities = entry.value("capabilities", defaultCapabilities());
        world->monitors[monitor.bus] = monitor;
        ++index;
    }
    seed(*world);
    return world;
}

} // namespace

// --- what the shared path calls ask of this device ------------------------------------------------

namespace lightwren::emulated {

const char* emulationName() {
    return "emulated i2c";
}

const std::string* emulatedRoot() {
    return rootOf(world());
}

std::string redirected(const char* path) {
    if (world() == nullptr || path == nullptr) {
        return path == nullptr ? std::string() : std::string(path);
    }
    const auto is = [path](const char* name) { return std::strcmp(path, name) == 0; };
    if (is("/dev") || is("/dev/") || is("/sys/bus") || is("/sys/class") || numberAfter(path, "/dev/i2c-") ||
        under(path, "/sys/bus/i2c") || under(path, "/sys/class/drm") || under(path, "/sys/class/i2c-dev") ||
        under(path, "/sys/class/i2c-adapter")) {
        return world()->root + path;
    }
    return path;
}

int openPath(const char* path, int flags, mode_t mode, OpenFn next) {
    if (deniedNode(path)) {
        return failed(EACCES);
    }
    return registered(next(redirected(path).c_str(), flags, mode), path);
}

int openPathAt(int dir, const char* path, int flags, mode_t mode, OpenatFn next) {
    const std::string full = absoluteAt(dir, path);
    if (deniedNode(full.c_str())) {
        return failed(EACCES);
    }
    return registered(next(dir, redirectedAt(dir, path).c_str(), flags, mode), full.c_str());
}

bool refusesAccess(const char* path, int) {
    return deniedNode(path);
}

// ddcutil finds a node's bus number from its descriptor.
std::string nodeOfDescriptor(int fd) {
    const int bus = emulatedBusOf(fd);
    return bus < 0 ? std::string() : "/dev/i2c-" + std::to_string(bus);
}

} // namespace lightwren::emulated

namespace {

// libudev accepts only devices on sysfs.
bool inEmulatedSys(int fd) {
    return world() != nullptr && pathOfDescriptor(fd).starts_with(world()->root + "/sys");
}

} // namespace

// --- the calls this library stands in for -----------------------------------------------------------

#pragma GCC visibility push(default)
extern "C" {

FILE* fopen(const char* path, const char* mode) {
    FILE* file = REAL("fopen", FopenFn)(redirected(path).c_str(), mode);
    if (file != nullptr) {
        registered(fileno(file), path);
    }
    return file;
}

FILE* fopen64(const char* path, const char* mode) {
    FILE* file = REAL("fopen64", FopenFn)(redirected(path).c_str(), mode);
    if (file != nullptr) {
        registered(fileno(file), path);
    }
    return file;
}

DIR* opendir(const char* path) {
    return REAL("opendir", OpendirFn)(redirected(path).c_str());
}

int fstatfs(int fd, struct statfs* info) {
    const int result = REAL("fstatfs", int (*)(int, struct statfs*))(fd, info);
    if (result == 0 && inEmulatedSys(fd)) {
        info->f_type = 0x62656572; // SYSFS_MAGIC
    }
    return result;
}

int fstatfs64(int fd, struct statfs64* info) {
    const int result = REAL("fstatfs64", int (*)(int, struct statfs64*))(fd, info);
    if (result == 0 && inEmulatedSys(fd)) {
        info->f_type = 0x62656572;
    }
    return result;
}

int close(int fd) {
    descriptors.remove(fd);
    return REAL("close", CloseFn)(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (emulatedBusOf(fd) < 0) {
        return REAL("read", ReadFn)(fd, buffer, size);
    }
    const std::uint8_t address = slaveAddress(fd);
    return transfer(fd, address, true, static_cast<std::uint8_t*>(buffer), size) ? static_cast<ssize_t>(size)
                                                                                 : -1;
}

ssize_t write(int fd, const void* buffer, size_t size) {
    if (emulatedBusOf(fd) < 0) {
        return REAL("write", WriteFn)(fd, buffer, size);
    }
    const std::uint8_t address = slaveAddress(fd);
    std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(buffer),
                                   static_cast<const std::uint8_t*>(buffer) + size);
    return transfer(fd, address, false, copy.data(), size) ? static_cast<ssize_t>(size) : -1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (emulatedBusOf(fd) < 0) {
        return REAL("ioctl", IoctlFn)(fd, request, argument);
    }
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
        descriptors.with(fd, [argument](OpenNode* node) {
            if (node != nullptr) {
                node->address = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(argument));
            }
            return 0;
        });
        return 0;
    case I2C_FUNCS:
        *static_cast<unsigned long*>(argument) = I2C_FUNC_I2C;
        return 0;
    case I2C_TIMEOUT:
    case I2C_RETRIES:
        return 0;
    case I2C_RDWR: {
        const auto* batch = static_cast<const i2c_rdwr_ioctl_data*>(argument);
        for (std::uint32_t i = 0; i < batch->nmsgs; ++i) {
            const i2c_msg& message = batch->msgs[i];
            if (!transfer(fd, static_cast<std::uint8_t>(message.addr), (message.flags & I2C_M_RD) != 0,
                          message.buf, message.len)) {
                return -1;
            }
        }
        return static_cast<int>(batch->nmsgs);
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

} // extern "C"
#pragma GCC visibility pop

/*
 * Walks the DRM directory and builds the list of connected external monitors. inspectConnector
 * turns one entry into a Found, or into nothing when it is no connector, is built in or is not
 * connected. connectedMonitors then sorts the finds with kernelOrder, replaces ids that occur more
 * than once and drops the sort keys. Failed reads become empty text or missing values, so a
 * monitor without a readable EDID or bus is still listed.
 */
#include "display/drm_connectors.h"

#include "display/edid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <tuple>

namespace lightwren {
namespace fs = std::filesystem;
namespace {

// Whole EDIDs are at most 256 blocks of 128 bytes.
constexpr std::size_t edidLimit = 256 * 128;
constexpr std::array<std::string_view, 3> builtInTypes{"eDP", "LVDS", "DSI"};

// The whole text must be one number that fits an int: "12a", empty text and negative values give
// nothing, so callers need no checks of their own.
std::optional<int> parseNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> i2cBusOf(std::string_view name) {
    constexpr std::string_view prefix = "i2c-";
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    return parseNumber(name.substr(prefix.size()));
}

// Reads at most `limit` bytes and keeps what arrived. A file that cannot be opened gives empty
// text, which callers rely on: an empty status is not "connected", and an empty connector_id
// parses to nothing.
std::string readSmallFile(const fs::path& path, std::size_t limit) {
    std::ifstream stream(path, std::ios::binary);
    std::string contents(limit, '\0');
    stream.read(contents.data(), static_cast<std::streamsize>(limit));
    contents.resize(static_cast<std::size_t>(stream.gcount()));
    return contents;
}

std::string trimmed(std::string text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.back())) {
        text.pop_back();
    }
    const auto start = std::find_if_not(text.begin(), text.end(), isSpace);
    return std::string(start, text.end());
}

// Directory order is unspecified, so the lowest bus number is taken to give the same answer on
// every run. An unreadable directory gives nothing.
std::optional<int> firstBusIn(const fs::path& directory) {
    std::error_code error;
    std::optional<int> lowest;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const auto bus = i2cBusOf(it->path().filename().string());
        if (bus && (!lowest || *bus < *lowest)) {
            lowest = bus;
        }
    }
    return lowest;
}

// A DisplayPort connector carries its AUX channel adapter as an i2c-N entry of its own, which is
// where DDC/CI runs; its `ddc` link may name another bus (amdgpu). Other connectors have only the
// link, pointing at the I2C adapter (named i2c-N, with i2c-dev/i2c-N inside).
std::optional<int> ddcBus(const fs::path& connector) {
    if (const auto own = firstBusIn(connector)) {
        return own;
    }
    std::error_code error;
    const fs::path ddc = connector / "ddc";
    if (!fs::exists(ddc, error)) {
        return std::nullopt;
    }
    // The link is resolved first because the bus number is in the name of the directory it points
    // at, not in "ddc" itself.
    const fs::path target = fs::canonical(ddc, error);
    if (!error) {
        if (const auto bus = i2cBusOf(target.filename().string())) {
            return bus;
        }
    }
    return firstBusIn(ddc / "i2c-dev");
}

bool isBuiltIn(std::string_view connectorName) {
    // "eDP-1" -> "eDP", "HDMI-A-2" -> "HDMI-A".
    const auto dash = connectorName.rfind('-');
    const std::string_view type =
        dash == std::string_view::npos ? connectorName : connectorName.substr(0, dash);
    return std::find(builtInTypes.begin(), builtInTypes.end(), type) != builtInTypes.end();
}

// "DP-2" before "DP-10".
bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t aEnd =
                std::find_if_not(a.begin() + static_cast<std::ptrdiff_t>(i), a.end(), isDigit) - a.begin();
            const std::size_t bEnd =
                std::find_if_not(b.begin() + static_cast<std::ptrdiff_t>(j), b.end(), isDigit) - b.begin();
            std::string_view aRun = a.substr(i, aEnd - i);
            std::string_view bRun = b.substr(j, bEnd - j);
            // Leading zeros go, but one digit stays so that a run of zeros still counts as 0.
            // After that the longer run is the larger number, and equal lengths compare as text,
            // so long digit runs cannot overflow.
            while (aRun.size() > 1 && aRun.front() == '0') {
                aRun.remove_prefix(1);
            }
            while (bRun.size() > 1 && bRun.front() == '0') {
                bRun.remove_prefix(1);
            }
            if (aRun.size() != bRun.size()) {
                return aRun.size() < bRun.size();
            }
            if (aRun != bRun) {
                return aRun < bRun;
            }
            i = aEnd;
            j = bEnd;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // One name has run out with all before it equal, so the one with less left comes first. "DP-1"
    // and "DP-01" both have nothing left and count as equivalent.
    return a.size() - i < b.size() - j;
}

// A monitor together with the keys kernelOrder sorts by, which the final list does not carry.
struct Found {
    int card = 0;
    std::optional<int> connectorId;
    std::string connectorName;
    DrmMonitor monitor;
};

bool kernelOrder(const Found& a, const Found& b) {
    if (a.card != b.card) {
        return a.card < b.card;
    }
    // Connector ids follow the order in which the driver created the connectors.
    if (a.connectorId && b.connectorId && *a.connectorId != *b.connectorId) {
        return *a.connectorId < *b.connectorId;
    }
    // Connectors with an id go before those without, which std::sort needs for a consistent order.
    // If mixed pairs compared by name, id 1 "Z", id 2 "A" and no id "M" would form a circle: Z
    // before A by id, A before M and M before Z by name.
    if (a.connectorId.has_value() != b.connectorId.has_value()) {
        return a.connectorId.has_value();
    }
    return naturalLess(a.connectorName, b.connectorName);
}

std::optional<Found> inspectConnector(const fs::path& path) {
    const std::string entry = path.filename().string();
    // cardN-CONNECTOR; cardN itself, renderD* and version are not connectors.
    if (!entry.starts_with("card")) {
        return std::nullopt;
    }
    // The first dash ends the card number, since connector names contain dashes too:
    // "card1-HDMI-A-2" gives card 1 and connector "HDMI-A-2".
    const auto dash = entry.find('-');
    if (dash == std::string::npos || dash + 1 == entry.size()) {
        return std::nullopt;
    }
    const auto card = parseNumber(std::string_view(entry).substr(4, dash - 4));
    const std::string connectorName = entry.substr(dash + 1);
    if (!card || isBuiltIn(connectorName)) {
        return std::nullopt;
    }
    if (trimmed(readSmallFile(path / "status", 64)) != "connected") {
        return std::nullopt;
    }
    const std::string edid = readSmallFile(path / "edid", edidLimit);
    // A view into `edid`, not a copy, so that string must stay alive and unchanged until the bytes
    // are copied into the result below.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(edid.data()), edid.size());
    const EdidIdentity identity = identifyConnectedMonitor(bytes, entry);
    Found found;
    found.card = *card;
    found.connectorId = parseNumber(trimmed(readSmallFile(path / "connector_id", 32)));
    found.connectorName = connectorName;
    found.monitor.display = DisplayChoice{identity.id, identity.name, identity.damaged};
    found.monitor.connector = entry;
    found.monitor.bus = ddcBus(path);
    // Identification above saw the whole EDID, extensions included; only the base block is kept. A
    // damaged EDID of 60 bytes keeps all 60.
    found.monitor.edid.assign(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 128)));
    return found;
}

} // namespace

fs::path drmRoot() {
    const char* root = std::getenv("LIGHTWREN_DRM_ROOT");
    return root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/sys/class/drm");
}

std::vector<DrmMonitor> connectedMonitors(const fs::path& root) {
    std::vector<Found> found;
    std::error_code error;
    // A root that cannot be opened gives an empty list, and an error midway ends the walk but
    // keeps the monitors already found.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (auto connector = inspectConnector(it->path())) {
            found.push_back(std::move(*connector));
        }
    }
    std::sort(found.begin(), found.end(), kernelOrder);
    // Ids are counted in full before one is changed, so each sharer gets a connector-bound id, the
    // first included. Two monitors with one id both see a count of 2; changing ids while counting
    // would leave the result dependent on order.
    std::map<std::string, int> sharing;
    for (const auto& entry : found) {
        ++sharing[entry.monitor.display.id];
    }
    for (auto& entry : found) {
        if (sharing[entry.monitor.display.id] > 1) {
            entry.monitor.display.id = connectorBoundId(entry.monitor.display.id, entry.monitor.connector);
        }
    }
    std::vector<DrmMonitor> monitors;
    monitors.reserve(found.size());
    for (auto& entry : found) {
        monitors.push_back(std::move(entry.monitor));
    }
    return monitors;
}

} // namespace lightwren

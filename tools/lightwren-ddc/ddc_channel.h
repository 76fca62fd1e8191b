#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lightwren::ddc {

// What a Get VCP reply carries.
struct VcpReading {
    int current = 0;
    int maximum = 0;
};

// DDC/CI spoken on /dev/i2c-N by us, for a monitor libddcutil does not open: the library passes over
// a bus whose EDID fails its checks, though the monitor behind it answers DDC/CI. It answers with
// the library's status codes (0, -errno, DDCRC_*), so retries and causes stay the same for both.
// The caller holds the bus lock.
class DdcChannel {
public:
    // DDC/CI's waits: a reply is ready 40 ms after its request, and a monitor needs 50 ms between
    // messages; a slow one, a multiple of them.
    static constexpr std::chrono::milliseconds replyWait{50};
    static constexpr std::chrono::milliseconds rest{50};

    explicit DdcChannel(std::filesystem::path node) : node_(std::move(node)) {}

    int getVcp(std::uint8_t code, VcpReading& reading, double sleepMultiplier);
    int setVcp(std::uint8_t code, int value, double sleepMultiplier);

private:
    // The bus opened with the monitor's DDC/CI address taken, or -errno.
    int openMonitor() const;
    // Writes one request framed with its addresses and checksum; waits out the monitor's rest first.
    int request(int fd, const std::vector<std::uint8_t>& payload, double sleepMultiplier);
    void restFor(double sleepMultiplier) const;

    std::filesystem::path node_;
    std::chrono::steady_clock::time_point lastMessage_{};
};

} // namespace lightwren::ddc

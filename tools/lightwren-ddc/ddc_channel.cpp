/*
 * Exchanges Get and Set VCP messages with a monitor through a Linux I2C device node, which is
 * opened afresh for each call. Both calls send through request, which adds framing and checksum
 * after waiting out the rest since the last message; getVcp then waits again, reads one fixed-size
 * frame and hands it to parseVcpReply. lastMessage_ ties the calls together, so the spacing holds
 * only between calls on the same object.
 */
#include "ddc_channel.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <ddcutil_status_codes.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

// The 7-bit form that I2C_SLAVE takes; shifted left by one it is the write address below: 0x37 <<
// 1 = 0x6E.
constexpr int monitorAddress = 0x37;
// The addresses each side's checksum starts from: the monitor's (write) and the host's (reply).
constexpr std::uint8_t monitorWriteAddress = 0x6E;
constexpr std::uint8_t hostAddress = 0x51;
constexpr std::uint8_t replyChecksumStart = 0x50;
constexpr std::uint8_t getVcpRequest = 0x01;
constexpr std::uint8_t getVcpReply = 0x02;
constexpr std::uint8_t setVcpRequest = 0x03;
constexpr std::size_t getVcpReplyLength = 8;

// A multiplier below 1 counts as 1, so it can only lengthen a wait: 50 ms times 2.5 is 125 ms,
// times 0.5 still 50 ms.
std::chrono::steady_clock::duration scaled(std::chrono::milliseconds wait, double multiplier) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait * std::max(multiplier, 1.0));
}

// The reply's status: a null message is the monitor's "not ready", a frame that does not add up a
// reply garbled on the wire.
int parseVcpReply(const std::uint8_t (&reply)[3 + getVcpReplyLength], std::uint8_t code,
                  VcpReading& reading) {
    if (std::all_of(std::begin(reply), std::end(reply), [](std::uint8_t byte) { return byte == 0; })) {
        return DDCRC_READ_ALL_ZERO;
    }
    if (reply[0] != monitorWriteAddress || (reply[1] & 0x80) == 0) {
        return DDCRC_DDC_DATA;
    }
    const std::size_t length = reply[1] & 0x7F;
    // A null message counts only with its right checksum, 0x50 ^ 0x6E ^ 0x80 = 0xBE.
    if (length == 0) {
        return reply[2] == (replyChecksumStart ^ reply[0] ^ reply[1]) ? DDCRC_NULL_RESPONSE : DDCRC_DDC_DATA;
    }
    if (length != getVcpReplyLength) {
        return DDCRC_DDC_DATA;
    }
    std::uint8_t checksum = replyChecksumStart;
    for (std::size_t i = 0; i < 2 + length; ++i) {
        checksum ^= reply[i];
    }
    const std::uint8_t* payload = reply + 2;
    if (checksum != reply[2 + length] || payload[0] != getVcpReply || payload[2] != code) {
        return DDCRC_DDC_DATA;
    }
    if (payload[1] != 0) {
        return DDCRC_REPORTED_UNSUPPORTED;
    }
    // High byte first: 0x01 0x2C is 300. Each earlier return leaves reading untouched.
    reading.maximum = payload[4] << 8 | payload[5];
    reading.current = payload[6] << 8 | payload[7];
    return 0;
}

} // namespace

int DdcChannel::openMonitor() const {
    const int fd = ::open(node_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    if (::ioctl(fd, I2C_SLAVE, monitorAddress) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return -error;
    }
    return fd;
}

void DdcChannel::restFor(double sleepMultiplier) const {
    std::this_thread::sleep_until(lastMessage_ + scaled(rest, sleepMultiplier));
}

int DdcChannel::request(int fd, const std::vector<std::uint8_t>& payload, double sleepMultiplier) {
    std::vector<std::uint8_t> message{hostAddress, static_cast<std::uint8_t>(0x80 | payload.size())};
    message.insert(message.end(), payload.begin(), payload.end());
    // The write address is counted although it is not in the buffer, since the I2C driver sends
    // it. Asking for code 0x10 gives 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
    std::uint8_t checksum = monitorWriteAddress;
    for (const std::uint8_t byte : message) {
        checksum ^= byte;
    }
    message.push_back(checksum);
    restFor(sleepMultiplier);
    const ssize_t wrote = ::write(fd, message.data(), message.size());
    const int error = errno;
    // Stamped after a failed write too, so a retry also keeps the rest.
    lastMessage_ = std::chrono::steady_clock::now();
    if (wrote < 0) {
        return -error;
    }
    return wrote == static_cast<ssize_t>(message.size()) ? 0 : -EIO;
}

int DdcChannel::getVcp(std::uint8_t code, VcpReading& reading, double sleepMultiplier) {
    const FileDescriptor bus(openMonitor());
    if (bus.get() < 0) {
        return bus.get();
    }
    if (const int status = request(bus.get(), {getVcpRequest, code}, sleepMultiplier); status != 0) {
        return status;
    }
    std::this_thread::sleep_for(scaled(replyWait, sleepMultiplier));
    std::uint8_t reply[3 + getVcpReplyLength]{};
    const ssize_t got = ::read(bus.get(), reply, sizeof reply);
    const int error = errno;
    lastMessage_ = std::chrono::steady_clock::now();
    if (got < 0) {
        return -error;
    }
    if (got != static_cast<ssize_t>(sizeof reply)) {
        return DDCRC_DDC_DATA;
    }
    return parseVcpReply(reply, code, reading);
}

// A 0 means the bytes were written, not that the monitor applied them; no reply is read here. The
// value goes high byte first, and bits above the low 16 are dropped.
int DdcChannel::setVcp(std::uint8_t code, int value, double sleepMultiplier) {
    const FileDescriptor bus(openMonitor());
    if (bus.get() < 0) {
        return bus.get();
    }
    return request(
        bus.get(),
        {setVcpRequest, code, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)},
        sleepMultiplier);
}

} // namespace lightwren::ddc

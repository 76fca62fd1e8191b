#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lightwren::camera {

// Four-character pixel format code, first character in the most significant byte.
using FourCC = std::uint32_t;

constexpr FourCC fourCC(const char (&code)[5]) {
    return (static_cast<FourCC>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<FourCC>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<FourCC>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<FourCC>(static_cast<unsigned char>(code[3]));
}

inline constexpr FourCC pixelFormat420f = fourCC("420f"); // bi-planar 4:2:0, full range
inline constexpr FourCC pixelFormat420v = fourCC("420v"); // bi-planar 4:2:0, video range
inline constexpr FourCC pixelFormatBGRA = fourCC("BGRA"); // 32-bit interleaved B, G, R, A

std::string fourCCText(FourCC code);

// A read-only view of one frame. Bytes may only be read between a successful lock() and unlock().
class PixelBuffer {
public:
    virtual ~PixelBuffer() = default;

    virtual bool lock() = 0; // read-only; false: skip the frame
    virtual void unlock() = 0;
    virtual FourCC pixelFormat() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Interleaved formats: start of the pixels (may be null) and the row distance.
    virtual const std::uint8_t* baseAddress() const = 0;
    virtual std::size_t bytesPerRow() const = 0;
    // Planar formats: number of planes (0 for interleaved) and each plane's geometry.
    virtual std::size_t planeCount() const = 0;
    virtual const std::uint8_t* planeBaseAddress(std::size_t plane) const = 0;
    virtual int planeWidth(std::size_t plane) const = 0;
    virtual int planeHeight(std::size_t plane) const = 0;
    virtual std::size_t planeBytesPerRow(std::size_t plane) const = 0;
    // When the camera captured the frame (uptime seconds), where its source says so: frames can
    // reach a consumer well after they were exposed.
    virtual std::optional<double> captureTime() const { return std::nullopt; }
};

} // namespace lightwren::camera

/*
 * Keeps a frame in memory behind the pixel-buffer interface, so that frame readers can be tested
 * without a camera. Two factories build a packed BGRA or a bi-planar frame, and the public fields
 * let a test alter it afterwards.
 */
#pragma once

#include "platform/camera/pixel_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace lightwren::test {

// A frame in memory with switchable faults, counting its locks.
class FakePixelBuffer : public camera::PixelBuffer {
public:
    // Every pixel b, g, r (alpha 255); rows padded by `padding` bytes.
    static std::shared_ptr<FakePixelBuffer> bgra(int width, int height, std::uint8_t b, std::uint8_t g,
                                                 std::uint8_t r, std::size_t padding = 0);
    // A bi-planar 4:2:0 frame whose luma plane holds `luma` everywhere.
    static std::shared_ptr<FakePixelBuffer> biPlanar(camera::FourCC format, int width, int height,
                                                     std::uint8_t luma);

    bool lock() override;
    void unlock() override;
    camera::FourCC pixelFormat() const override { return format; }
    int width() const override { return frameWidth; }
    int height() const override { return frameHeight; }
    const std::uint8_t* baseAddress() const override;
    std::size_t bytesPerRow() const override { return rowBytes; }
    std::size_t planeCount() const override { return planes; }
    const std::uint8_t* planeBaseAddress(std::size_t plane) const override;
    int planeWidth(std::size_t) const override { return frameWidth; }
    // The plane number is ignored: width, height and stride are those of the whole frame, which
    // fits the luma plane.
    int planeHeight(std::size_t) const override { return frameHeight; }
    std::size_t planeBytesPerRow(std::size_t) const override { return rowBytes; }

    camera::FourCC format = camera::pixelFormatBGRA;
    int frameWidth = 0;
    int frameHeight = 0;
    // A single stride for the frame and its planes. It can be larger than the pixels need when
    // rows are padded.
    std::size_t rowBytes = 0;
    std::size_t planes = 0;
    std::vector<std::uint8_t> bytes;
    bool failLock = false;
    bool nullBase = false;
    // Atomic, so locks and unlocks can be counted from different threads.
    std::atomic<int> locks{0};
    std::atomic<int> unlocks{0};
    std::thread::id lockedOn;
};

} // namespace lightwren::test

/*
 * Builds uniform frames as plain byte vectors and serves them through the lock and address calls.
 * The two factories choose the layout, and `planes` then settles which call answers: baseAddress()
 * for BGRA, planeBaseAddress(0) for bi-planar frames.
 */
#include "support/fake_pixel_buffer.h"

namespace lightwren::test {

std::shared_ptr<FakePixelBuffer> FakePixelBuffer::bgra(int width, int height, std::uint8_t b, std::uint8_t g,
                                                       std::uint8_t r, std::size_t padding) {
    auto buffer = std::make_shared<FakePixelBuffer>();
    buffer->format = camera::pixelFormatBGRA;
    buffer->frameWidth = width;
    buffer->frameHeight = height;
    // Padding ends each row and stays 0: width 160 with padding 16 gives 656 bytes a row, so pixel
    // x = 2, y = 1 starts at 656 + 8 = 664.
    buffer->rowBytes = 4 * static_cast<std::size_t>(width) + padding;
    buffer->bytes.assign(buffer->rowBytes * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* pixel = &buffer->bytes[static_cast<std::size_t>(y) * buffer->rowBytes +
                                         4 * static_cast<std::size_t>(x)];
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            pixel[3] = 255;
        }
    }
    return buffer;
}

std::shared_ptr<FakePixelBuffer> FakePixelBuffer::biPlanar(camera::FourCC format, int width, int height,
                                                           std::uint8_t luma) {
    auto buffer = std::make_shared<FakePixelBuffer>();
    buffer->format = format;
    buffer->frameWidth = width;
    buffer->frameHeight = height;
    buffer->rowBytes = static_cast<std::size_t>(width);
    buffer->planes = 2;
    // Only luma is stored: 160x120 takes 19200 bytes, and plane 1 has no data behind it.
    buffer->bytes.assign(buffer->rowBytes * static_cast<std::size_t>(height), luma);
    return buffer;
}

bool FakePixelBuffer::lock() {
    // Counted even when failLock makes the call return false.
    ++locks;
    lockedOn = std::this_thread::get_id();
    return !failLock;
}

void FakePixelBuffer::unlock() {
    ++unlocks;
}

const std::uint8_t* FakePixelBuffer::baseAddress() const {
    return nullBase || planes > 0 ? nullptr : bytes.data();
}

const std::uint8_t* FakePixelBuffer::planeBaseAddress(std::size_t plane) const {
    // A BGRA frame has no planes, so index 0 gives null there too.
    return nullBase || plane >= planes || plane > 0 ? nullptr : bytes.data();
}

} // namespace lightwren::test

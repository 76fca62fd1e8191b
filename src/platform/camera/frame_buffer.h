#pragma once

#include "platform/camera/pixel_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lightwren::camera {

// A frame the camera layer owns: 'BGRA' interleaved, or '420f'/'420v' with a Y plane and an
// interleaved CbCr plane at half resolution. Rows are padded to 16 bytes, as real buffers often are.
class FrameBuffer final : public PixelBuffer {
public:
    FrameBuffer(FourCC format, int width, int height);

    // Keeps the storage when the geometry is unchanged; otherwise reallocates and forgets the content.
    void reshape(FourCC format, int width, int height);
    bool hasGeometry(FourCC format, int width, int height) const {
        return format == format_ && width == width_ && height == height_;
    }

    bool lock() override { return lockable_; }
    void unlock() override {}
    FourCC pixelFormat() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    const std::uint8_t* baseAddress() const override;
    std::size_t bytesPerRow() const override;
    std::size_t planeCount() const override;
    const std::uint8_t* planeBaseAddress(std::size_t plane) const override;
    int planeWidth(std::size_t plane) const override;
    int planeHeight(std::size_t plane) const override;
    std::size_t planeBytesPerRow(std::size_t plane) const override;

    // Writable views for the producer.
    std::uint8_t* mutablePlane(std::size_t plane);
    std::uint8_t* mutablePixels() { return mutablePlane(0); }
    // Fills the whole frame with one grey level in the frame's own encoding (Y, or B = G = R).
    void fillGrey(std::uint8_t level);

    void setLockable(bool lockable) { lockable_ = lockable; }
    // Producers may remember what they last wrote here to skip rewriting identical content.
    std::int64_t contentTag = -1;

private:
    bool planar() const { return planeCount_ == 2; }

    FourCC format_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::size_t planeCount_ = 0;
    std::size_t rowBytes_[2] = {0, 0};
    std::size_t planeOffset_[2] = {0, 0};
    int planeWidth_[2] = {0, 0};
    int planeHeight_[2] = {0, 0};
    std::vector<std::uint8_t> storage_;
    bool lockable_ = true;
};

bool isSupportedOutputFormat(FourCC format);

// A bounded set of reusable frame buffers: a buffer handed out returns to the pool when the last
// reference to it goes, so steady streaming allocates nothing.
class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    static std::shared_ptr<FramePool> create(std::size_t capacity);

    // A buffer of that geometry that nobody holds, or null when all `capacity` buffers are out.
    std::shared_ptr<FrameBuffer> acquire(FourCC format, int width, int height);
    std::size_t buffersInUse() const;

private:
    explicit FramePool(std::size_t capacity) : capacity_(capacity) {}
    void release(FrameBuffer* buffer);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<FrameBuffer>> free_;
    std::size_t out_ = 0;
};

} // namespace lightwren::camera

#pragma once

#include "platform/camera/pixel_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lightwren::camera {

// A frame of one grey level whose every page maps the same physical page, so a 640x480 frame costs
// one written page plus the pages a reader touches, not the whole image: the synthetic camera
// must stay within a worker's few MiB. Layouts match FrameBuffer's ('420f'/'420v' planes, 'BGRA').
class GreyFrame final : public PixelBuffer {
public:
    // Null when the system offers no anonymous shared memory.
    static std::unique_ptr<GreyFrame> create(FourCC format, int width, int height);
    ~GreyFrame() override;
    GreyFrame(const GreyFrame&) = delete;
    GreyFrame& operator=(const GreyFrame&) = delete;

    bool hasGeometry(FourCC format, int width, int height) const {
        return format == format_ && width == width_ && height == height_;
    }
    // Sets every pixel to the level in the frame's own encoding; cheap when the level is unchanged.
    void setLevel(std::uint8_t level);
    void setLockable(bool lockable) { lockable_ = lockable; }

    bool lock() override { return lockable_; }
    void unlock() override {}
    FourCC pixelFormat() const override { return format_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    const std::uint8_t* baseAddress() const override;
    std::size_t bytesPerRow() const override;
    std::size_t planeCount() const override { return planar_ ? 2 : 0; }
    const std::uint8_t* planeBaseAddress(std::size_t plane) const override;
    int planeWidth(std::size_t plane) const override;
    int planeHeight(std::size_t plane) const override;
    std::size_t planeBytesPerRow(std::size_t plane) const override;

private:
    GreyFrame() = default;

    FourCC format_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool planar_ = false;
    std::size_t rowBytes_[2] = {0, 0};
    std::size_t planeOffset_[2] = {0, 0};
    int planeWidth_[2] = {0, 0};
    int planeHeight_[2] = {0, 0};
    int memory_ = -1;                 // two pages: the luma (or BGRA) pattern, then chroma
    std::uint8_t* pattern_ = nullptr; // the writable view of those two pages
    std::uint8_t* image_ = nullptr;   // the frame as readers see it
    std::size_t imageBytes_ = 0;
    int level_ = -1;
    bool lockable_ = true;
};

// Up to `capacity` grey frames, each back in the pool once its last holder lets go.
class GreyFramePool : public std::enable_shared_from_this<GreyFramePool> {
public:
    static std::shared_ptr<GreyFramePool> create(std::size_t capacity);
    // A free frame of that geometry; null when all are out or memory cannot be mapped.
    std::shared_ptr<GreyFrame> acquire(FourCC format, int width, int height);

private:
    explicit GreyFramePool(std::size_t capacity) : capacity_(capacity) {}
    void release(GreyFrame* frame);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<GreyFrame>> free_;
    std::size_t out_ = 0;
};

} // namespace lightwren::camera

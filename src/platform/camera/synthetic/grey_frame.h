#pragma once

#include "platform/camera/laid_out_frame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lightwren::camera {

// A frame of one grey level whose every page maps the same physical page (a few pages for the
// largest sizes), so a 640x480 frame costs one written page plus the pages a reader touches, not
// the whole image: the synthetic camera must stay within a worker's few MiB. Layouts match FrameBuffer's
// ('420f'/'420v' planes, 'BGRA').
class GreyFrame final : public LaidOutFrame {
public:
    // Null when the system offers no anonymous shared memory.
    static std::unique_ptr<GreyFrame> create(FourCC format, int width, int height);
    ~GreyFrame() override;
    GreyFrame(const GreyFrame&) = delete;
    GreyFrame& operator=(const GreyFrame&) = delete;

    // Sets every pixel to the level in the frame's own encoding; cheap when the level is unchanged.
    void setLevel(std::uint8_t level);

private:
    GreyFrame() = default;
    const std::uint8_t* pixels() const override { return image_; }

    int memory_ = -1;                 // two patterns: the luma (or BGRA) one, then chroma
    std::size_t patternBytes_ = 0;    // each a whole number of pages
    std::uint8_t* pattern_ = nullptr; // the writable view of both
    std::uint8_t* image_ = nullptr;   // the frame as readers see it
    std::size_t imageBytes_ = 0;
    int level_ = -1;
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

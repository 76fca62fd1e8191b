#pragma once

#include "platform/camera/laid_out_frame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lightwren::camera {

// A frame the camera layer owns, in ordinary memory the producer writes.
class FrameBuffer final : public LaidOutFrame {
public:
    // planeWidth, planeHeight: a luma plane smaller than the frame (0: the same), see LaidOutFrame.
    FrameBuffer(FourCC format, int width, int height, int planeWidth = 0, int planeHeight = 0);

    // Keeps the storage when the geometry is unchanged; otherwise reallocates and forgets the content.
    void reshape(FourCC format, int width, int height, int planeWidth = 0, int planeHeight = 0);

    // Writable views for the producer.
    std::uint8_t* mutablePlane(std::size_t plane);
    std::uint8_t* mutablePixels() { return mutablePlane(0); }
    // Fills the whole frame with one grey level in the frame's own encoding (Y, or B = G = R).
    void fillGrey(std::uint8_t level);

    // Producers may remember what they last wrote here to skip rewriting identical content.
    std::int64_t contentTag = -1;

private:
    const std::uint8_t* pixels() const override { return storage_.data(); }

    std::vector<std::uint8_t> storage_;
};

// A bounded set of reusable frame buffers: a buffer handed out returns to the pool when the last
// reference to it goes, so steady streaming allocates nothing.
class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    static std::shared_ptr<FramePool> create(std::size_t capacity);

    // A buffer of that geometry that nobody holds, or null when all `capacity` buffers are out.
    std::shared_ptr<FrameBuffer> acquire(FourCC format, int width, int height, int planeWidth = 0,
                                         int planeHeight = 0);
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

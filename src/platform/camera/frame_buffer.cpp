/*
 * Keeps camera frames in plain vectors and recycles them through a bounded pool. A frame takes its
 * geometry from layOut and then sizes storage_ to match, so the plane offsets fit the bytes behind
 * them. The pool hands out shared pointers whose deleter calls release, which puts the frame back
 * into free_ instead of destroying it. mutex_ guards free_ and out_, while allocation runs outside
 * the lock.
 */
#include "platform/camera/frame_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lightwren::camera {
FrameBuffer::FrameBuffer(FourCC format, int width, int height, int planeWidth, int planeHeight) {
    reshape(format, width, height, planeWidth, planeHeight);
}

void FrameBuffer::reshape(FourCC format, int width, int height, int planeWidth, int planeHeight) {
    // A new frame has format, width and height 0, so a request for zeros would match it; the empty
    // test sends that request on to the throw.
    if (hasGeometry(format, width, height, planeWidth, planeHeight) && !storage_.empty()) {
        return;
    }
    // Alignment 1 adds no gap between the planes beyond the row padding.
    const std::size_t bytes = layOut(format, width, height, 1, planeWidth, planeHeight);
    if (bytes == 0) {
        throw std::invalid_argument("unsupported frame geometry " + fourCCText(format));
    }
    contentTag = -1;
    storage_.assign(bytes, 0);
}

std::uint8_t* FrameBuffer::mutablePlane(std::size_t plane) {
    if (!planar()) {
        return plane == 0 ? storage_.data() : nullptr;
    }
    return plane < 2 ? storage_.data() + planeOffset(plane) : nullptr;
}

void FrameBuffer::fillGrey(std::uint8_t level) {
    if (planar()) {
        std::memset(storage_.data(), level, planeOffset(1));
        // 128 is neutral for both Cb and Cr, so one memset colours the interleaved plane.
        std::memset(storage_.data() + planeOffset(1), 128, storage_.size() - planeOffset(1));
        return;
    }
    const std::uint8_t bytes[4] = {level, level, level, 0xFF};
    const std::size_t rowPixels = static_cast<std::size_t>(width());
    std::uint8_t* row = storage_.data();
    for (std::size_t x = 0; x < rowPixels; ++x) {
        std::memcpy(row + 4 * x, bytes, 4);
    }
    // Rows may be further apart than their pixels: width 6 has 24 pixel bytes but a 32-byte step,
    // and the 8 padding bytes stay untouched.
    for (int y = 1; y < height(); ++y) {
        std::memcpy(storage_.data() + static_cast<std::size_t>(y) * bytesPerRow(), row, 4 * rowPixels);
    }
}

std::shared_ptr<FramePool> FramePool::create(std::size_t capacity) {
    return std::shared_ptr<FramePool>(new FramePool(capacity));
}

std::shared_ptr<FrameBuffer> FramePool::acquire(FourCC format, int width, int height, int planeWidth,
                                                int planeHeight) {
    std::unique_ptr<FrameBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        auto match = std::find_if(free_.begin(), free_.end(), [&](const auto& candidate) {
            return candidate->hasGeometry(format, width, height, planeWidth, planeHeight);
        });
        // Reshaping a free frame of another geometry, rather than adding one, keeps free_ plus
        // out_ within capacity_.
        if (match == free_.end() && !free_.empty()) {
            match = free_.begin();
        }
        if (match != free_.end()) {
            buffer = std::move(*match);
            free_.erase(match);
        } else if (out_ >= capacity_) {
            return nullptr;
        }
        // Counted before the lock is dropped, so threads allocating at once cannot exceed the
        // capacity together.
        ++out_;
    }
    try {
        if (buffer) {
            buffer->reshape(format, width, height, planeWidth, planeHeight);
        } else {
            buffer = std::make_unique<FrameBuffer>(format, width, height, planeWidth, planeHeight);
        }
    } catch (...) {
        // Gives the slot back, or a refused geometry would shrink the pool for good.
        std::lock_guard lock(mutex_);
        --out_;
        throw;
    }
    // A recycled frame may still carry a cleared flag from its last use.
    buffer->setLockable(true);
    // The deleter keeps the pool alive for buffers that outlive their producer.
    auto self = shared_from_this();
    return std::shared_ptr<FrameBuffer>(buffer.release(),
                                        [self](FrameBuffer* returned) { self->release(returned); });
}

std::size_t FramePool::buffersInUse() const {
    std::lock_guard lock(mutex_);
    return out_;
}

void FramePool::release(FrameBuffer* buffer) {
    std::lock_guard lock(mutex_);
    --out_;
    free_.emplace_back(buffer);
}

} // namespace lightwren::camera

#include "platform/camera/synthetic/grey_frame.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace lightwren::camera {
namespace {

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Mappings one frame may take; a process may hold about 65000 in all.
constexpr std::size_t maxMappings = 1024;

} // namespace

std::unique_ptr<GreyFrame> GreyFrame::create(FourCC format, int width, int height) {
    std::unique_ptr<GreyFrame> frame(new GreyFrame());
    const std::size_t page = pageSize();
    // Page-aligned planes, so the chroma plane can map the chroma pattern.
    frame->imageBytes_ = frame->layOut(format, width, height, page);
    if (frame->imageBytes_ == 0) {
        return nullptr;
    }
    const std::size_t lumaBytes = frame->planar() ? frame->planeOffset(1) : frame->imageBytes_;
    // One page per mapping for ordinary sizes; the largest frames take longer patterns so their
    // mappings stay far below the kernel's limit per process (vm.max_map_count).
    const std::size_t wanted = (frame->imageBytes_ + maxMappings - 1) / maxMappings;
    frame->patternBytes_ = std::max(page, (wanted + page - 1) / page * page);
    const std::size_t patternBytes = frame->patternBytes_;

    frame->memory_ = memfd_create("lightwren-grey-frame", MFD_CLOEXEC);
    if (frame->memory_ < 0 || ftruncate(frame->memory_, static_cast<off_t>(2 * patternBytes)) != 0) {
        return nullptr;
    }
    void* pattern = mmap(nullptr, 2 * patternBytes, PROT_READ | PROT_WRITE, MAP_SHARED, frame->memory_, 0);
    if (pattern == MAP_FAILED) {
        return nullptr;
    }
    frame->pattern_ = static_cast<std::uint8_t*>(pattern);
    // Reserve the image's addresses, then lay the patterns over them, never across the plane border.
    void* image = mmap(nullptr, frame->imageBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (image == MAP_FAILED) {
        return nullptr;
    }
    frame->image_ = static_cast<std::uint8_t*>(image);
    for (std::size_t offset = 0; offset < frame->imageBytes_;) {
        const bool luma = offset < lumaBytes;
        const std::size_t end = luma ? lumaBytes : frame->imageBytes_;
        const std::size_t length = std::min(patternBytes, end - offset);
        const off_t source = luma ? 0 : static_cast<off_t>(patternBytes);
        if (mmap(frame->image_ + offset, length, PROT_READ, MAP_SHARED | MAP_FIXED, frame->memory_, source) ==
            MAP_FAILED) {
            return nullptr;
        }
        offset += length;
    }
    std::memset(frame->pattern_ + patternBytes, 128, patternBytes);
    return frame;
}

GreyFrame::~GreyFrame() {
    if (image_ != nullptr) {
        munmap(image_, imageBytes_);
    }
    if (pattern_ != nullptr) {
        munmap(pattern_, 2 * patternBytes_);
    }
    if (memory_ >= 0) {
        close(memory_);
    }
}

void GreyFrame::setLevel(std::uint8_t level) {
    if (level_ == level) {
        return;
    }
    level_ = level;
    if (planar()) {
        std::memset(pattern_, level, patternBytes_);
        return;
    }
    // Rows start at multiples of 16 bytes, so every pixel lands on a whole B, G, R, A group.
    for (std::size_t i = 0; i < patternBytes_; i += 4) {
        pattern_[i] = level;
        pattern_[i + 1] = level;
        pattern_[i + 2] = level;
        pattern_[i + 3] = 0xFF;
    }
}

std::shared_ptr<GreyFramePool> GreyFramePool::create(std::size_t capacity) {
    return std::shared_ptr<GreyFramePool>(new GreyFramePool(capacity));
}

std::shared_ptr<GreyFrame> GreyFramePool::acquire(FourCC format, int width, int height) {
    std::unique_ptr<GreyFrame> frame;
    {
        std::lock_guard lock(mutex_);
        const auto match = std::find_if(free_.begin(), free_.end(), [&](const auto& candidate) {
            return candidate->hasGeometry(format, width, height);
        });
        if (match != free_.end()) {
            frame = std::move(*match);
            free_.erase(match);
        } else if (out_ + free_.size() >= capacity_ && !free_.empty()) {
            free_.erase(free_.begin()); // a frame of another size makes room
        } else if (out_ >= capacity_) {
            return nullptr;
        }
        ++out_;
    }
    if (!frame) {
        frame = GreyFrame::create(format, width, height);
        if (!frame) {
            std::lock_guard lock(mutex_);
            --out_;
            return nullptr;
        }
    }
    frame->setLockable(true);
    auto self = shared_from_this();
    return std::shared_ptr<GreyFrame>(frame.release(),
                                      [self](GreyFrame* returned) { self->release(returned); });
}

void GreyFramePool::release(GreyFrame* frame) {
    std::lock_guard lock(mutex_);
    --out_;
    free_.emplace_back(frame);
}

} // namespace lightwren::camera

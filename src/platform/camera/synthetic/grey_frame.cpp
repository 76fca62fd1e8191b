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

} // namespace

std::unique_ptr<GreyFrame> GreyFrame::create(FourCC format, int width, int height) {
    std::unique_ptr<GreyFrame> frame(new GreyFrame());
    const std::size_t page = pageSize();
    // Page-aligned planes, so the chroma plane can map the chroma page.
    frame->imageBytes_ = frame->layOut(format, width, height, page);
    if (frame->imageBytes_ == 0) {
        return nullptr;
    }
    const std::size_t lumaBytes = frame->planar() ? frame->planeOffset(1) : frame->imageBytes_;

    frame->memory_ = memfd_create("lightwren-grey-frame", MFD_CLOEXEC);
    if (frame->memory_ < 0 || ftruncate(frame->memory_, static_cast<off_t>(2 * page)) != 0) {
        return nullptr;
    }
    void* pattern = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, frame->memory_, 0);
    if (pattern == MAP_FAILED) {
        return nullptr;
    }
    frame->pattern_ = static_cast<std::uint8_t*>(pattern);
    // Reserve the image's addresses, then lay the pattern pages over them one page at a time.
    void* image = mmap(nullptr, frame->imageBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (image == MAP_FAILED) {
        return nullptr;
    }
    frame->image_ = static_cast<std::uint8_t*>(image);
    for (std::size_t offset = 0; offset < frame->imageBytes_; offset += page) {
        const off_t source = offset < lumaBytes ? 0 : static_cast<off_t>(page);
        if (mmap(frame->image_ + offset, page, PROT_READ, MAP_SHARED | MAP_FIXED, frame->memory_, source) ==
            MAP_FAILED) {
            return nullptr;
        }
    }
    std::memset(frame->pattern_ + page, 128, page);
    return frame;
}

GreyFrame::~GreyFrame() {
    if (image_ != nullptr) {
        munmap(image_, imageBytes_);
    }
    if (pattern_ != nullptr) {
        munmap(pattern_, 2 * pageSize());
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
    const std::size_t page = pageSize();
    if (planar()) {
        std::memset(pattern_, level, page);
        return;
    }
    // Rows start at multiples of 16 bytes, so every pixel lands on a whole B, G, R, A group.
    for (std::size_t i = 0; i < page; i += 4) {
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

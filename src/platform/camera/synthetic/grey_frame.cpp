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

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

std::unique_ptr<GreyFrame> GreyFrame::create(FourCC format, int width, int height) {
    if ((format != pixelFormat420f && format != pixelFormat420v && format != pixelFormatBGRA) || width < 1 ||
        height < 1) {
        return nullptr;
    }
    std::unique_ptr<GreyFrame> frame(new GreyFrame());
    frame->format_ = format;
    frame->width_ = width;
    frame->height_ = height;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t page = pageSize();
    std::size_t planeBytes[2] = {0, 0};
    if (format == pixelFormatBGRA) {
        frame->rowBytes_[0] = roundUp(4 * w, 16);
        planeBytes[0] = roundUp(frame->rowBytes_[0] * h, page);
    } else {
        frame->planar_ = true;
        const std::size_t chromaWidth = (w + 1) / 2;
        const std::size_t chromaHeight = (h + 1) / 2;
        frame->rowBytes_[0] = roundUp(w, 16);
        frame->rowBytes_[1] = roundUp(2 * chromaWidth, 16);
        frame->planeWidth_[1] = static_cast<int>(chromaWidth);
        frame->planeHeight_[1] = static_cast<int>(chromaHeight);
        planeBytes[0] = roundUp(frame->rowBytes_[0] * h, page);
        planeBytes[1] = roundUp(frame->rowBytes_[1] * chromaHeight, page);
        frame->planeOffset_[1] = planeBytes[0]; // page-aligned, so it can map the chroma page
    }
    frame->planeWidth_[0] = width;
    frame->planeHeight_[0] = height;
    frame->imageBytes_ = planeBytes[0] + planeBytes[1];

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
        const off_t source = offset < planeBytes[0] ? 0 : static_cast<off_t>(page);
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
    if (planar_) {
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

const std::uint8_t* GreyFrame::baseAddress() const {
    return planar_ ? nullptr : image_;
}

std::size_t GreyFrame::bytesPerRow() const {
    return planar_ ? 0 : rowBytes_[0];
}

const std::uint8_t* GreyFrame::planeBaseAddress(std::size_t plane) const {
    return planar_ && plane < 2 ? image_ + planeOffset_[plane] : nullptr;
}

int GreyFrame::planeWidth(std::size_t plane) const {
    return planar_ && plane < 2 ? planeWidth_[plane] : 0;
}

int GreyFrame::planeHeight(std::size_t plane) const {
    return planar_ && plane < 2 ? planeHeight_[plane] : 0;
}

std::size_t GreyFrame::planeBytesPerRow(std::size_t plane) const {
    return planar_ && plane < 2 ? rowBytes_[plane] : 0;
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

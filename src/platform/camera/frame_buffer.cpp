#include "platform/camera/frame_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lightwren::camera {
namespace {

std::size_t padded(std::size_t bytes) {
    return (bytes + 15) & ~std::size_t{15};
}

} // namespace

bool isSupportedOutputFormat(FourCC format) {
    return format == pixelFormat420f || format == pixelFormat420v || format == pixelFormatBGRA;
}

FrameBuffer::FrameBuffer(FourCC format, int width, int height) {
    reshape(format, width, height);
}

void FrameBuffer::reshape(FourCC format, int width, int height) {
    if (hasGeometry(format, width, height) && !storage_.empty()) {
        return;
    }
    if (!isSupportedOutputFormat(format) || width < 1 || height < 1) {
        throw std::invalid_argument("unsupported frame geometry " + fourCCText(format));
    }
    format_ = format;
    width_ = width;
    height_ = height;
    contentTag = -1;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (format == pixelFormatBGRA) {
        planeCount_ = 0;
        rowBytes_[0] = padded(4 * w);
        planeWidth_[0] = width;
        planeHeight_[0] = height;
        storage_.assign(rowBytes_[0] * h, 0);
        return;
    }
    planeCount_ = 2;
    const std::size_t chromaWidth = (w + 1) / 2;
    const std::size_t chromaHeight = (h + 1) / 2;
    rowBytes_[0] = padded(w);
    rowBytes_[1] = padded(2 * chromaWidth);
    planeWidth_[0] = width;
    planeHeight_[0] = height;
    planeWidth_[1] = static_cast<int>(chromaWidth);
    planeHeight_[1] = static_cast<int>(chromaHeight);
    planeOffset_[0] = 0;
    planeOffset_[1] = rowBytes_[0] * h;
    storage_.assign(planeOffset_[1] + rowBytes_[1] * chromaHeight, 0);
}

const std::uint8_t* FrameBuffer::baseAddress() const {
    return planar() ? nullptr : storage_.data();
}

std::size_t FrameBuffer::bytesPerRow() const {
    return planar() ? 0 : rowBytes_[0];
}

std::size_t FrameBuffer::planeCount() const {
    return planeCount_;
}

const std::uint8_t* FrameBuffer::planeBaseAddress(std::size_t plane) const {
    return plane < planeCount_ ? storage_.data() + planeOffset_[plane] : nullptr;
}

int FrameBuffer::planeWidth(std::size_t plane) const {
    return plane < planeCount_ ? planeWidth_[plane] : 0;
}

int FrameBuffer::planeHeight(std::size_t plane) const {
    return plane < planeCount_ ? planeHeight_[plane] : 0;
}

std::size_t FrameBuffer::planeBytesPerRow(std::size_t plane) const {
    return plane < planeCount_ ? rowBytes_[plane] : 0;
}

std::uint8_t* FrameBuffer::mutablePlane(std::size_t plane) {
    if (!planar()) {
        return plane == 0 ? storage_.data() : nullptr;
    }
    return plane < planeCount_ ? storage_.data() + planeOffset_[plane] : nullptr;
}

void FrameBuffer::fillGrey(std::uint8_t level) {
    if (planar()) {
        std::memset(storage_.data(), level, planeOffset_[1]);
        std::memset(storage_.data() + planeOffset_[1], 128, storage_.size() - planeOffset_[1]);
        return;
    }
    const std::uint8_t bytes[4] = {level, level, level, 0xFF};
    const std::size_t rowPixels = static_cast<std::size_t>(width_);
    std::uint8_t* row = storage_.data();
    for (std::size_t x = 0; x < rowPixels; ++x) {
        std::memcpy(row + 4 * x, bytes, 4);
    }
    for (int y = 1; y < height_; ++y) {
        std::memcpy(storage_.data() + static_cast<std::size_t>(y) * rowBytes_[0], row, 4 * rowPixels);
    }
}

std::shared_ptr<FramePool> FramePool::create(std::size_t capacity) {
    return std::shared_ptr<FramePool>(new FramePool(capacity));
}

std::shared_ptr<FrameBuffer> FramePool::acquire(FourCC format, int width, int height) {
    std::unique_ptr<FrameBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        auto match = std::find_if(free_.begin(), free_.end(), [&](const auto& candidate) {
            return candidate->hasGeometry(format, width, height);
        });
        if (match == free_.end() && !free_.empty()) {
            match = free_.begin();
        }
        if (match != free_.end()) {
            buffer = std::move(*match);
            free_.erase(match);
        } else if (out_ >= capacity_) {
            return nullptr;
        }
        ++out_;
    }
    try {
        if (buffer) {
            buffer->reshape(format, width, height);
        } else {
            buffer = std::make_unique<FrameBuffer>(format, width, height);
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        --out_;
        throw;
    }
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

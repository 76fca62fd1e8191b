#pragma once

#include "platform/camera/pixel_buffer.h"

#include <cstddef>
#include <cstdint>

namespace lightwren::camera {

bool isSupportedOutputFormat(FourCC format);

// The layout of a frame the camera layer owns: 'BGRA' interleaved, or '420f'/'420v' with a Y plane
// and an interleaved CbCr plane at half resolution. Rows are padded to 16 bytes, as real buffers
// often are. Subclasses own the bytes and say where they start.
class LaidOutFrame : public PixelBuffer {
public:
    // planeWidth and planeHeight: the luma plane's size when it is smaller than the frame (0: the same).
    bool hasGeometry(FourCC format, int width, int height, int planeWidth = 0, int planeHeight = 0) const {
        return format == format_ && width == width_ && height == height_ &&
               (!planar_ || (planeWidth_[0] == (planeWidth > 0 ? planeWidth : width) &&
                             planeHeight_[0] == (planeHeight > 0 ? planeHeight : height)));
    }
    void setLockable(bool lockable) { lockable_ = lockable; }
    void setCaptureTime(std::optional<double> time) { captureTime_ = time; }
    std::optional<double> captureTime() const override { return captureTime_; }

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

protected:
    LaidOutFrame() = default;
    LaidOutFrame(const LaidOutFrame&) = default;
    LaidOutFrame& operator=(const LaidOutFrame&) = default;

    // Takes on the geometry, each plane's bytes rounded up to a multiple of planeAlignment, and
    // returns the bytes the whole frame needs; 0, changing nothing, when the geometry is unsupported.
    // A planar frame's planes may be smaller than the frame (planeWidth, planeHeight; 0: the same):
    // a frame measured on a luma grid that the smaller plane holds exactly.
    std::size_t layOut(FourCC format, int width, int height, std::size_t planeAlignment, int planeWidth = 0,
                       int planeHeight = 0);
    virtual const std::uint8_t* pixels() const = 0;
    bool planar() const { return planar_; }
    // From pixels(); plane 1 starts at a multiple of the alignment layOut was given.
    std::size_t planeOffset(std::size_t plane) const { return planeOffset_[plane]; }

private:
    FourCC format_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool planar_ = false;
    std::optional<double> captureTime_;
    std::size_t rowBytes_[2] = {0, 0};
    std::size_t planeOffset_[2] = {0, 0};
    int planeWidth_[2] = {0, 0};
    int planeHeight_[2] = {0, 0};
    bool lockable_ = true;
};

} // namespace lightwren::camera

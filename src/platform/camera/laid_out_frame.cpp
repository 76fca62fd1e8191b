/*
 * Computes where the rows and planes of a frame lie, then answers size and address queries from
 * the result. layOut has to run first: it fills the fields and returns the number of bytes the
 * subclass must provide behind pixels(). Interleaved frames answer through baseAddress and
 * bytesPerRow, planar ones through the plane calls, and a query of the wrong kind gets null or 0.
 */
#include "platform/camera/laid_out_frame.h"

#include <algorithm>

namespace lightwren::camera {
namespace {

// Integer division drops the remainder: 17 bytes in units of 16 become 32 / 16 * 16 = 32, and 32
// stays 32. The unit must not be 0.
std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

bool isSupportedOutputFormat(FourCC format) {
    return format == pixelFormat420f || format == pixelFormat420v || format == pixelFormatBGRA;
}

std::size_t LaidOutFrame::layOut(FourCC format, int width, int height, std::size_t planeAlignment,
                                 int planeWidth, int planeHeight) {
    if (!isSupportedOutputFormat(format) || width < 1 || height < 1 || planeWidth < 0 || planeHeight < 0) {
        return 0;
    }
    format_ = format;
    width_ = width;
    height_ = height;
    planar_ = format != pixelFormatBGRA;
    if (planar_) {
        // Only the local sizes shrink; width_ and height_ keep the size of the frame.
        width = planeWidth > 0 ? std::min(planeWidth, width) : width;
        height = planeHeight > 0 ? std::min(planeHeight, height) : height;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    planeWidth_[0] = width;
    planeHeight_[0] = height;
    if (!planar_) {
        rowBytes_[0] = roundUp(4 * w, 16);
        rowBytes_[1] = 0;
        planeOffset_[1] = 0;
        planeWidth_[1] = 0;
        planeHeight_[1] = 0;
        return roundUp(rowBytes_[0] * h, planeAlignment);
    }
    // Rounding up keeps a chroma sample for an odd last column or row: 5x3 luma gets 3x2 chroma,
    // whose 6-byte rows are padded to 16.
    const std::size_t chromaWidth = (w + 1) / 2;
    const std::size_t chromaHeight = (h + 1) / 2;
    rowBytes_[0] = roundUp(w, 16);
    rowBytes_[1] = roundUp(2 * chromaWidth, 16);
    planeWidth_[1] = static_cast<int>(chromaWidth);
    planeHeight_[1] = static_cast<int>(chromaHeight);
    planeOffset_[1] = roundUp(rowBytes_[0] * h, planeAlignment);
    return planeOffset_[1] + roundUp(rowBytes_[1] * chromaHeight, planeAlignment);
}

const std::uint8_t* LaidOutFrame::baseAddress() const {
    return planar_ ? nullptr : pixels();
}

std::size_t LaidOutFrame::bytesPerRow() const {
    return planar_ ? 0 : rowBytes_[0];
}

const std::uint8_t* LaidOutFrame::planeBaseAddress(std::size_t plane) const {
    return planar_ && plane < 2 ? pixels() + planeOffset_[plane] : nullptr;
}

int LaidOutFrame::planeWidth(std::size_t plane) const {
    return planar_ && plane < 2 ? planeWidth_[plane] : 0;
}

int LaidOutFrame::planeHeight(std::size_t plane) const {
    return planar_ && plane < 2 ? planeHeight_[plane] : 0;
}

std::size_t LaidOutFrame::planeBytesPerRow(std::size_t plane) const {
    return planar_ && plane < 2 ? rowBytes_[plane] : 0;
}

} // namespace lightwren::camera

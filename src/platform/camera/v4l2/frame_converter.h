#pragma once

#include "platform/camera/frame_buffer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lightwren::camera {

// One frame as the camera delivered it.
struct NativeFrame {
    std::uint32_t fourcc = 0; // V4L2 pixel format: YUYV, NV12 or MJPG/JPEG
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool fullRange = false; // YUYV and NV12 only; JPEG is always full range
};

// Whether frames of this V4L2 pixel format can be converted.
bool isConvertibleNativeFormat(std::uint32_t fourcc);

// The luma plane's size for a frame converted to `format` at width x height: smaller than the frame
// when its JPEG decodes at a libjpeg-turbo scale on which every point the luma measure reads is still
// a pixel of its own, so a 4K webcam's frames fit in a few hundred KiB; the frame's size otherwise.
std::pair<int, int> lumaPlaneSize(const NativeFrame& frame, FourCC format, int width, int height);

// Converts native frames into '420f', '420v' or 'BGRA' at any size (nearest-neighbour scaling;
// JPEG is decoded at the smallest scale that still covers the output). Keeps its scratch memory
// and decoder between frames; one converter per thread.
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Fills `out`, whose format and size are already set. False when the frame cannot be read
    // (truncated, corrupt, unsupported); `out` is then unspecified.
    bool convert(const NativeFrame& frame, FrameBuffer& out);

private:
    bool convertYuyv(const NativeFrame& frame, FrameBuffer& out);
    bool convertNv12(const NativeFrame& frame, FrameBuffer& out);
    bool convertJpeg(const NativeFrame& frame, FrameBuffer& out);
    void sampleMaps(int sourceWidth, int sourceHeight, int width, int height);

    void* jpeg_ = nullptr;
    std::vector<int> columns_;
    std::vector<int> rows_;
    std::vector<std::uint8_t> scratch_[3];
};

} // namespace lightwren::camera

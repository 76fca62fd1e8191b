// Whatever a camera delivers, converting it must neither crash nor read outside the frame.

#include "platform/camera/frame_buffer.h"
#include "platform/camera/v4l2/frame_converter.h"

#include <cstdint>
#include <linux/videodev2.h>
#include <vector>

// Reads the first eight input bytes as pixel format, frame size, stride, range flag and output
// format and size, then passes the rest to the converter as the frame's pixels, so the claimed
// geometry need not fit the bytes present.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lightwren::camera;
    if (size < 8) {
        return 0;
    }
    static const std::uint32_t natives[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_MJPEG};
    static const FourCC outputs[] = {pixelFormat420f, pixelFormat420v, pixelFormatBGRA};
    NativeFrame frame;
    frame.fourcc = natives[data[0] % 3];
    // The remainder plus one keeps both sides within 1 to 64: a byte of 130 gives 3.
    frame.width = 1 + data[1] % 64;
    frame.height = 1 + data[2] % 64;
    // May be shorter than a row: 64 YUYV pixels need 128 bytes.
    frame.bytesPerLine = data[3];
    frame.fullRange = (data[4] & 1) != 0;
    const FourCC output = outputs[data[5] % 3];
    const int width = 1 + data[6] % 48;
    const int height = 1 + data[7] % 48;
    // An exact-size copy, so any over-read is caught.
    std::vector<std::uint8_t> bytes(data + 8, data + size);
    frame.data = bytes.empty() ? nullptr : bytes.data();
    frame.size = bytes.size();
    static FrameConverter converter;
    FrameBuffer out(output, width, height);
    converter.convert(frame, out);
    return 0;
}

/*
 * Converts camera frames in YUYV, NV12 or JPEG to BGRA or to two-plane 4:2:0, scaling by picking
 * the nearest source sample. convert chooses the path by fourcc. Each path checks or decodes the
 * data, fills columns_ and rows_ with the source position for each output position, and then
 * copies samples, using range tables except where TurboJPEG itself produces BGRA. The maps,
 * scratch planes and decoder handle are members reused from call to call, so a converter can work
 * on just one frame at a time.
 */
#include "platform/camera/v4l2/frame_converter.h"

#include "luma/frame_luma.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <linux/videodev2.h>
#include <turbojpeg.h>

namespace lightwren::camera {
namespace {

using Table = std::array<std::uint8_t, 256>;

std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Clamping matters for sources that stray outside their nominal range: a studio-swing luma of 10
// maps to -6 and is stored as 0 instead of wrapping to 250.
Table makeTable(int (*map)(int)) {
    Table table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = clampByte(map(i));
    }
    return table;
}

// BT.601 studio swing (Y 16-235, C 16-240) against full swing, rounded to nearest.
const Table identity = makeTable([](int v) { return v; });
// Doubling both sides lets half the divisor be added in whole numbers. For 126 that is (110 * 510
// + 219) / 438 = 128, and lumaToVideo takes 128 back to 126.
const Table lumaToFull = makeTable([](int v) { return ((v - 16) * 255 * 2 + 219) / (219 * 2); });
const Table lumaToVideo = makeTable([](int v) { return 16 + (v * 219 * 2 + 255) / (255 * 2); });
// Chroma is a signed distance from 128 and integer division truncates toward zero, so the half
// added takes the sign of the distance. 16 gives -57344 / 448 = -128 and so 0; 240 gives +128, and
// the resulting 256 is clamped to 255.
const Table chromaToFull =
    makeTable([](int v) { return 128 + ((v - 128) * 255 * 2 + (v >= 128 ? 224 : -224)) / (224 * 2); });
const Table chromaToVideo =
    makeTable([](int v) { return 128 + ((v - 128) * 224 * 2 + (v >= 128 ? 255 : -255)) / (255 * 2); });

struct Tables {
    const Table* luma;
    const Table* chroma;
};

// How source samples map to the output's samples: BGRA works from full-range values.
Tables tablesFor(bool sourceFull, FourCC output) {
    if (output == pixelFormat420v) {
        return sourceFull ? Tables{&lumaToVideo, &chromaToVideo} : Tables{&identity, &identity};
    }
    return sourceFull ? Tables{&identity, &identity} : Tables{&lumaToFull, &chromaToFull};
}

// Full-range BT.601 YCbCr to B, G, R, A in 8.8 fixed point.
void writeBgra(std::uint8_t* pixel, int y, int cb, int cr) {
    const int u = cb - 128;
    const int v = cr - 128;
    pixel[0] = clampByte(y + ((454 * u + 128) >> 8));
    pixel[1] = clampByte(y - ((88 * u + 183 * v + 128) >> 8));
    pixel[2] = clampByte(y + ((359 * v + 128) >> 8));
    pixel[3] = 255;
}

} // namespace

// Has to stay in step with the switch in FrameConverter::convert, which returns false for other
// formats.
bool isConvertibleNativeFormat(std::uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_MJPEG ||
           fourcc == V4L2_PIX_FMT_JPEG;
}

// Finds the smallest luma plane that still gives the luma measure the same points as the full
// frame, so that a JPEG can be decoded at a reduced scale. Other sources, BGRA output and output
// that differs in size from the frame keep the full size.
std::pair<int, int> lumaPlaneSize(const NativeFrame& frame, FourCC format, int width, int height) {
    const bool jpeg = frame.fourcc == V4L2_PIX_FMT_MJPEG || frame.fourcc == V4L2_PIX_FMT_JPEG;
    if (format == pixelFormatBGRA || !jpeg || width != frame.width || height != frame.height) {
        return {width, height};
    }
    const LumaGrid full(width, height);
    std::pair<int, int> smallest{width, height};
    int factorCount = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    for (int i = 0; factors != nullptr && i < factorCount; ++i) {
        const std::int64_t num = factors[i].num;
        const std::int64_t denom = factors[i].denom;
        // Takes only scales that shrink the frame and divide both sides exactly. At 1/8, 1280x720
        // becomes 160x90, but a width of 1284 would become 160.5 and the scale is passed over.
        if (num >= denom || (width * num) % denom != 0 || (height * num) % denom != 0) {
            continue;
        }
        const auto scaledWidth = static_cast<int>(width * num / denom);
        const auto scaledHeight = static_cast<int>(height * num / denom);
        // Every point the measure reads on the frame must be a point it reads on the plane.
        const LumaGrid scaled(scaledWidth, scaledHeight);
        // Both grids need as many columns and rows, and steps in the ratio of the scale.
        // Cross-multiplying avoids fractions: with a full step of 16 and a scale of 1/8, a scaled
        // step of 2 fits, since 2 * 8 = 16 * 1.
        if (scaled.columns != full.columns || scaled.rows != full.rows ||
            scaled.xStep * denom != full.xStep * num || scaled.yStep * denom != full.yStep * num) {
            continue;
        }
        if (static_cast<std::int64_t>(scaledWidth) * scaledHeight <
            static_cast<std::int64_t>(smallest.first) * smallest.second) {
            smallest = {scaledWidth, scaledHeight};
        }
    }
    return smallest;
}

FrameConverter::~FrameConverter() {
    // The handle exists only if convertJpeg has created it.
    if (jpeg_ != nullptr) {
        tjDestroy(static_cast<tjhandle>(jpeg_));
    }
}

// Maps the centre of each output pixel to a source index. From 640 down to 160 columns, x = 0
// reads 640 / 320 = 2, x = 1 reads 6 and x = 159 reads 638. Equal sizes map each index to itself,
// and the result stays below the source size, so the loops need no further bounds check on it.
void FrameConverter::sampleMaps(int sourceWidth, int sourceHeight, int width, int height) {
    columns_.resize(static_cast<std::size_t>(width));
    rows_.resize(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        columns_[static_cast<std::size_t>(x)] = static_cast<int>(
            (static_cast<std::int64_t>(2 * x + 1) * sourceWidth) / (2 * static_cast<std::int64_t>(width)));
    }
    for (int y = 0; y < height; ++y) {
        rows_[static_cast<std::size_t>(y)] = static_cast<int>(
            (static_cast<std::int64_t>(2 * y + 1) * sourceHeight) / (2 * static_cast<std::int64_t>(height)));
    }
}

// Returns true once out is filled. The paths make their checks and do their decoding before the
// first write, so on false the pixels in out are as they were.
bool FrameConverter::convert(const NativeFrame& frame, FrameBuffer& out) {
    // The size checks further on subtract 1 from the height or row count in unsigned arithmetic,
    // so a height of zero has to be stopped here.
    if (frame.data == nullptr || frame.width < 1 || frame.height < 1) {
        return false;
    }
    switch (frame.fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return convertYuyv(frame, out);
    case V4L2_PIX_FMT_NV12:
        return convertNv12(frame, out);
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return convertJpeg(frame, out);
    default:
        return false;
    }
}

bool FrameConverter::convertYuyv(const NativeFrame& frame, FrameBuffer& out) {
    // Pixels come in pairs sharing one Cb and one Cr: a row holds whole pairs even at an odd width.
    const std::size_t rowBytes = 4 * ((static_cast<std::size_t>(frame.width) + 1) / 2);
    // A reported line length of zero, or one too short for a row, is replaced by the packed row
    // length.
    const std::size_t stride = std::max(frame.bytesPerLine, rowBytes);
    // The last row need not carry its padding: 640x480 with a stride of 1344 needs 1344 * 479 +
    // 1280 = 645056 bytes.
    if (frame.size < stride * static_cast<std::size_t>(frame.height - 1) + rowBytes) {
        return false;
    }
    const int width = out.width();
    const int height = out.height();
    sampleMaps(frame.width, frame.height, width, height);
    const auto tables = tablesFor(frame.fullRange, out.pixelFormat());
    // Four bytes hold Y0, Cb, Y1, Cr for two pixels. For x = 5 the luma is at byte 10 and the pair
    // starts at byte 8, which puts Cb at 9 and Cr at 11.
    auto sample = [&](int x, int y, int& luma, int& cb, int& cr) {
        const std::uint8_t* row = frame.data + static_cast<std::size_t>(y) * stride;
        const std::size_t pair = static_cast<std::size_t>(x / 2) * 4;
        luma = (*tables.luma)[row[2 * static_cast<std::size_t>(x)]];
        cb = (*tables.chroma)[row[pair + 1]];
        cr = (*tables.chroma)[row[pair + 3]];
    };
    int luma = 0;
    int cb = 0;
    int cr = 0;
    if (out.pixelFormat() == pixelFormatBGRA) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* target = out.mutablePixels() + static_cast<std::size_t>(y) * out.bytesPerRow();
            for (int x = 0; x < width; ++x) {
                sample(columns_[static_cast<std::size_t>(x)], rows_[static_cast<std::size_t>(y)], luma, cb,
                       cr);
                writeBgra(target + 4 * static_cast<std::size_t>(x), luma, cb, cr);
            }
        }
        return true;
    }
    // Writes plane 0 at the full output size, so it must not have been reduced; lumaPlaneSize
    // shrinks it for JPEG sources alone.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* target = out.mutablePlane(0) + static_cast<std::size_t>(y) * out.planeBytesPerRow(0);
        const std::uint8_t* row =
            frame.data + static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) * stride;
        for (int x = 0; x < width; ++x) {
            target[x] =
                (*tables.luma)[row[2 * static_cast<std::size_t>(columns_[static_cast<std::size_t>(x)])]];
        }
    }
    for (int y = 0; y < out.planeHeight(1); ++y) {
        std::uint8_t* target = out.mutablePlane(1) + static_cast<std::size_t>(y) * out.planeBytesPerRow(1);
        // Each chroma sample comes from the top left pixel of its 2x2 output block, without
        // averaging. The clamp keeps the index inside the map.
        const int sourceY = rows_[static_cast<std::size_t>(std::min(2 * y, height - 1))];
        for (int x = 0; x < out.planeWidth(1); ++x) {
            sample(columns_[static_cast<std::size_t>(std::min(2 * x, width - 1))], sourceY, luma, cb, cr);
            target[2 * x] = static_cast<std::uint8_t>(cb);
            target[2 * x + 1] = static_cast<std::uint8_t>(cr);
        }
    }
    return true;
}

bool FrameConverter::convertNv12(const NativeFrame& frame, FrameBuffer& out) {
    const std::size_t stride = std::max(frame.bytesPerLine, static_cast<std::size_t>(frame.width));
    const std::size_t lumaBytes = stride * static_cast<std::size_t>(frame.height);
    // Rounds up, so an odd last luma row still has chroma: 5 rows need 3 chroma rows.
    const std::size_t chromaRows = static_cast<std::size_t>(frame.height + 1) / 2;
    // As with YUYV, the last chroma row may lack its padding. A packed 640x480 frame needs 307200
    // + 640 * 239 + 640 = 460800 bytes.
    if (frame.size <
        lumaBytes + stride * (chromaRows - 1) + 2 * static_cast<std::size_t>((frame.width + 1) / 2)) {
        return false;
    }
    // Chroma is taken to follow directly after the luma rows and to share their stride.
    const std::uint8_t* chroma = frame.data + lumaBytes;
    const int width = out.width();
    const int height = out.height();
    sampleMaps(frame.width, frame.height, width, height);
    const auto tables = tablesFor(frame.fullRange, out.pixelFormat());
    // One Cb, Cr pair serves 2x2 pixels: x = 5, y = 3 reads bytes 4 and 5 of chroma row 1.
    auto chromaAt = [&](int x, int y, int& cb, int& cr) {
        const std::uint8_t* pair =
            chroma + static_cast<std::size_t>(y / 2) * stride + static_cast<std::size_t>(x / 2) * 2;
        cb = (*tables.chroma)[pair[0]];
        cr = (*tables.chroma)[pair[1]];
    };
    int cb = 0;
    int cr = 0;
    if (out.pixelFormat() == pixelFormatBGRA) {
        for (int y = 0; y < height; ++y) {
            const int sourceY = rows_[static_cast<std::size_t>(y)];
            const std::uint8_t* row = frame.data + static_cast<std::size_t>(sourceY) * stride;
            std::uint8_t* target = out.mutablePixels() + static_cast<std::size_t>(y) * out.bytesPerRow();
            for (int x = 0; x < width; ++x) {
                const int sourceX = columns_[static_cast<std::size_t>(x)];
                chromaAt(sourceX, sourceY, cb, cr);
                writeBgra(target + 4 * static_cast<std::size_t>(x), (*tables.luma)[row[sourceX]], cb, cr);
            }
        }
        return true;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row =
            frame.data + static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) * stride;
        std::uint8_t* target = out.mutablePlane(0) + static_cast<std::size_t>(y) * out.planeBytesPerRow(0);
        for (int x = 0; x < width; ++x) {
            target[x] = (*tables.luma)[row[columns_[static_cast<std::size_t>(x)]]];
        }
    }
    for (int y = 0; y < out.planeHeight(1); ++y) {
        std::uint8_t* target = out.mutablePlane(1) + static_cast<std::size_t>(y) * out.planeBytesPerRow(1);
        const int sourceY = rows_[static_cast<std::size_t>(std::min(2 * y, height - 1))];
        for (int x = 0; x < out.planeWidth(1); ++x) {
            chromaAt(columns_[static_cast<std::size_t>(std::min(2 * x, width - 1))], sourceY, cb, cr);
            target[2 * x] = static_cast<std::uint8_t>(cb);
            target[2 * x + 1] = static_cast<std::uint8_t>(cr);
        }
    }
    return true;
}

// Decodes at a reduced scale into scratch_ and then samples from there. BGRA output lets TurboJPEG
// convert the colours, while planar output takes the decoded Y, Cb and Cr planes and skips the
// trip through RGB.
bool FrameConverter::convertJpeg(const NativeFrame& frame, FrameBuffer& out) {
    // Created with the first JPEG and kept for later ones; if creation fails, the next call tries
    // again.
    if (jpeg_ == nullptr) {
        jpeg_ = tjInitDecompress();
        if (jpeg_ == nullptr) {
            return false;
        }
    }
    auto* handle = static_cast<tjhandle>(jpeg_);
    auto* data = const_cast<unsigned char*>(frame.data);
    const auto size = static_cast<unsigned long>(frame.size);
    int jpegWidth = 0;
    int jpegHeight = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The size in the JPEG header governs from here on, not the width and height given with the
    // frame.
    if (tjDecompressHeader3(handle, data, size, &jpegWidth, &jpegHeight, &subsampling, &colorspace) != 0) {
        return false;
    }
    // A planar output's planes may be smaller than the frame (see lumaPlaneSize).
    const bool bgra = out.pixelFormat() == pixelFormatBGRA;
    const int targetWidth = bgra ? out.width() : out.planeWidth(0);
    const int targetHeight = bgra ? out.height() : out.planeHeight(0);
    // The smallest scale that still covers the output: less to decode, nothing lost to sampling.
    int factorCount = 0;
    // For a 1280x720 JPEG and a 320x180 target, 1/4 fits exactly and 1/8, at 160x90, is too small.
    // If no reduced scale covers the target, the full size stays and sampleMaps repeats samples to
    // enlarge it.
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    int width = jpegWidth;
    int height = jpegHeight;
    for (int i = 0; factors != nullptr && i < factorCount; ++i) {
        const int scaledWidth = TJSCALED(jpegWidth, factors[i]);
        const int scaledHeight = TJSCALED(jpegHeight, factors[i]);
        if (scaledWidth >= targetWidth && scaledHeight >= targetHeight &&
            scaledWidth * scaledHeight < width * height) {
            width = scaledWidth;
            height = scaledHeight;
        }
    }
    const int flags = TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
    // A warning means a frame cut short or damaged: the missing part decodes as grey, so it is no image.
    auto succeeded = [](int status) { return status == 0; };
    // Maps from the reduced decode size, so it has to follow the choice of scale. Both branches
    // below use the result.
    sampleMaps(width, height, targetWidth, targetHeight);

    if (bgra) {
        const std::size_t stride = 4 * static_cast<std::size_t>(width);
        scratch_[0].resize(stride * static_cast<std::size_t>(height));
        if (!succeeded(tjDecompress2(handle, data, size, scratch_[0].data(), width, static_cast<int>(stride),
                                     height, TJPF_BGRA, flags))) {
            return false;
        }
        for (int y = 0; y < out.height(); ++y) {
            const std::uint8_t* row =
                scratch_[0].data() + static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) * stride;
            std::uint8_t* target = out.mutablePixels() + static_cast<std::size_t>(y) * out.bytesPerRow();
            for (int x = 0; x < out.width(); ++x) {
                std::memcpy(target + 4 * static_cast<std::size_t>(x),
                            row + 4 * static_cast<std::size_t>(columns_[static_cast<std::size_t>(x)]), 4);
                target[4 * static_cast<std::size_t>(x) + 3] = 255;
            }
        }
        return true;
    }

    // These JPEGs have four components and cannot be read as plain Y, Cb and Cr planes.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        return false;
    }
    const bool grey = subsampling == TJSAMP_GRAY;
    const int planes = grey ? 1 : 3;
    unsigned char* planePointers[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int planeWidths[3] = {0, 0, 0};
    int planeHeights[3] = {0, 0, 0};
    for (int i = 0; i < planes; ++i) {
        // Plane sizes follow the subsampling and may be padded. At 4:2:0 a width of 641 gives a
        // luma plane 642 wide and chroma planes 321 wide, so rows are stepped by strides and not
        // by the image width.
        planeWidths[i] = tjPlaneWidth(i, width, subsampling);
        planeHeights[i] = tjPlaneHeight(i, height, subsampling);
        // TurboJPEG reports a failure as -1, which must not reach the size calculation below.
        if (planeWidths[i] < 1 || planeHeights[i] < 1) {
            return false;
        }
        strides[i] = planeWidths[i];
        scratch_[i].resize(static_cast<std::size_t>(planeWidths[i]) *
                           static_cast<std::size_t>(planeHeights[i]));
        planePointers[i] = scratch_[i].data();
    }
    if (!succeeded(
            tjDecompressToYUVPlanes(handle, data, size, planePointers, width, strides, height, flags))) {
        return false;
    }
    // JPEG samples are full range, so frame.fullRange is not consulted on this path.
    const auto tables = tablesFor(true, out.pixelFormat());
    for (int y = 0; y < targetHeight; ++y) {
        const std::uint8_t* row =
            scratch_[0].data() + static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) *
                                     static_cast<std::size_t>(strides[0]);
        std::uint8_t* target = out.mutablePlane(0) + static_cast<std::size_t>(y) * out.planeBytesPerRow(0);
        for (int x = 0; x < targetWidth; ++x) {
            target[x] = (*tables.luma)[row[columns_[static_cast<std::size_t>(x)]]];
        }
    }
    for (int y = 0; y < out.planeHeight(1); ++y) {
        std::uint8_t* target = out.mutablePlane(1) + static_cast<std::size_t>(y) * out.planeBytesPerRow(1);
        // A grey JPEG has no chroma planes; 128 is neutral in both ranges, so no table is needed.
        if (grey) {
            std::memset(target, 128, 2 * static_cast<std::size_t>(out.planeWidth(1)));
            continue;
        }
        const int sourceY = rows_[static_cast<std::size_t>(std::min(2 * y, targetHeight - 1))];
        // Scaling by plane size over image size serves any subsampling. In an image 640 wide,
        // source column 101 reads chroma column 101 * 320 / 640 = 50 at 4:2:0 and column 101 at
        // 4:4:4; rows work the same way.
        const std::size_t chromaY = static_cast<std::size_t>(sourceY) *
                                    static_cast<std::size_t>(planeHeights[1]) /
                                    static_cast<std::size_t>(height);
        for (int x = 0; x < out.planeWidth(1); ++x) {
            const int sourceX = columns_[static_cast<std::size_t>(std::min(2 * x, targetWidth - 1))];
            const std::size_t chromaX = static_cast<std::size_t>(sourceX) *
                                        static_cast<std::size_t>(planeWidths[1]) /
                                        static_cast<std::size_t>(width);
            target[2 * x] =
                (*tables.chroma)[scratch_[1][chromaY * static_cast<std::size_t>(strides[1]) + chromaX]];
            target[2 * x + 1] =
                (*tables.chroma)[scratch_[2][chromaY * static_cast<std::size_t>(strides[2]) + chromaX]];
        }
    }
    return true;
}

} // namespace lightwren::camera

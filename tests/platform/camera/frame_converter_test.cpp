/*
 * Checks the conversion of raw camera frames (YUYV, NV12 and JPEG) into the layouts the rest of
 * the program reads. Each test builds the source bytes, describes them in a NativeFrame and
 * converts them into a FrameBuffer whose format and size decide what comes out; convert returns
 * false for a frame it cannot use. Colour, luma range, scaling and refusals are taken in turn. The
 * last test first asks lumaPlaneSize how small the luma plane may be, builds the buffer with that
 * size, and compares its mean with that of a full-size plane.
 */
#include "luma/frame_luma.h"
#include "platform/camera/v4l2/frame_converter.h"
#include "support/camera_test_support.h"
#include "support/fake_v4l2.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

namespace lightwren::camera {
namespace {

// Four bytes hold two pixels that share one Cb and Cr, so width * height must be even. Rows are
// packed: 4x2 gives 16 bytes, 8 a row.
std::vector<std::uint8_t> yuyv(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height / 2; ++i) {
        bytes.insert(bytes.end(), {y, cb, y, cr});
    }
    return bytes;
}

// The frame only points at the vector's bytes, so the vector must live until the conversion is
// done.
NativeFrame frameOf(std::uint32_t fourcc, int width, int height, const std::vector<std::uint8_t>& bytes,
                    std::size_t bytesPerLine, bool fullRange = false) {
    return {fourcc, width, height, bytesPerLine, bytes.data(), bytes.size(), fullRange};
}

TEST(FrameConverterTest, YCbCrColoursBecomeTheirRgbInEitherRange) {
    struct Case {
        const char* colour;
        std::uint8_t y, cb, cr;
        bool fullRange;
        int b, g, r;
    };
    // BT.601 values of the primaries, in studio and in full swing.
    const std::vector<Case> cases = {
        {"red video", 81, 90, 240, false, 0, 0, 255},
        {"green video", 145, 54, 34, false, 0, 255, 0},
        {"blue video", 41, 240, 110, false, 255, 0, 0},
        {"white video", 235, 128, 128, false, 255, 255, 255},
        {"black video", 16, 128, 128, false, 0, 0, 0},
        {"red full", 76, 85, 255, true, 0, 0, 255},
        {"grey full", 128, 128, 128, true, 128, 128, 128},
    };
    FrameConverter converter;
    for (const auto& c : cases) {
        const auto bytes = yuyv(4, 2, c.y, c.cb, c.cr);
        FrameBuffer out(pixelFormatBGRA, 4, 2);
        ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 4, 2, bytes, 8, c.fullRange), out))
            << c.colour;
        // The last pixel of the second row, so that a wrong source stride or output row length has
        // a chance to show.
        const std::uint8_t* pixel = out.baseAddress() + out.bytesPerRow() + 12;
        // The source values are whole numbers, so the primaries come back a little off 0 and 255.
        EXPECT_NEAR(pixel[0], c.b, 3) << c.colour;
        EXPECT_NEAR(pixel[1], c.g, 3) << c.colour;
        EXPECT_NEAR(pixel[2], c.r, 3) << c.colour;
        EXPECT_EQ(pixel[3], 255) << c.colour;
    }
}

TEST(FrameConverterTest, LumaRangeIsMappedToTheOutputsRange) {
    struct Case {
        std::uint8_t source;
        bool fullRange;
        FourCC output;
        std::uint8_t expected;
    };
    // From video to full range, 126 becomes (126 - 16) x 255 / 219, about 128; from full to video,
    // 255 becomes 16 + 219 = 235. Values outside the video range, 5 and 250, are clamped instead
    // of wrapping round.
    const std::vector<Case> cases = {
        {16, false, pixelFormat420f, 0},    {235, false, pixelFormat420f, 255},
        {126, false, pixelFormat420f, 128}, {16, false, pixelFormat420v, 16},
        {0, true, pixelFormat420v, 16},     {255, true, pixelFormat420v, 235},
        {255, true, pixelFormat420f, 255},  {5, false, pixelFormat420f, 0},
        {250, false, pixelFormat420f, 255},
    };
    FrameConverter converter;
    for (const auto& c : cases) {
        const auto bytes = yuyv(2, 2, c.source, 128, 128);
        FrameBuffer out(c.output, 2, 2);
        ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 2, 2, bytes, 4, c.fullRange), out));
        EXPECT_EQ(out.planeBaseAddress(0)[0], c.expected) << int(c.source) << " full " << c.fullRange;
        // Neutral chroma is 128 in both ranges, so it must come through unchanged.
        EXPECT_EQ(out.planeBaseAddress(1)[0], 128);
    }
}

TEST(FrameConverterTest, ScalingKeepsWhereThingsAre) {
    // Left half dark, right half bright, with padded rows.
    const int width = 64;
    const int height = 32;
    const std::size_t stride = 80;
    // Filling with 128 makes the chroma neutral and the 16 padding bytes of each luma row mid
    // grey. A converter that took the width for the stride would bring 128 into the picture, which
    // is neither 16 nor 235.
    std::vector<std::uint8_t> nv12(stride * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            nv12[static_cast<std::size_t>(y) * stride + x] = x < width / 2 ? 16 : 235;
        }
    }
    FrameConverter converter;
    // Each output column stands for 8 source columns, so the edge at 32 falls exactly between
    // columns 3 and 4 and neither may be a mixture.
    FrameBuffer small(pixelFormat420v, 8, 3);
    ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_NV12, width, height, nv12, stride), small));
    for (int y = 0; y < 3; ++y) {
        const std::uint8_t* row =
            small.planeBaseAddress(0) + static_cast<std::size_t>(y) * small.planeBytesPerRow(0);
        EXPECT_EQ(row[0], 16);
        EXPECT_EQ(row[3], 16);
        EXPECT_EQ(row[4], 235);
        EXPECT_EQ(row[7], 235);
    }
    // Enlarged to 101 columns, the edge lies at 50.5, inside column 50. That one is left
    // unchecked, and its neighbours must be purely dark and bright.
    FrameBuffer large(pixelFormat420v, 101, 7);
    ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_NV12, width, height, nv12, stride), large));
    EXPECT_EQ(large.planeBaseAddress(0)[49], 16);
    EXPECT_EQ(large.planeBaseAddress(0)[51], 235);
}

TEST(FrameConverterTest, ShortOrDamagedFramesAreRefused) {
    FrameConverter converter;
    FrameBuffer out(pixelFormat420f, 8, 8);
    const auto full = yuyv(8, 8, 100, 128, 128);
    // One pixel short of the 128 bytes that 8x8 needs.
    const std::vector<std::uint8_t> cut(full.begin(), full.end() - 2);
    EXPECT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 8, 8, full, 16), out));
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 8, 8, cut, 16), out));
    // NV12 at 8x8 needs 64 bytes of luma and 4 rows of 8 bytes of chroma. With 88 bytes the luma
    // is complete, and only the last chroma row is missing.
    const std::vector<std::uint8_t> nv12(8 * 8 + 8 * 3, 0);
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_NV12, 8, 8, nv12, 8), out));
    const std::vector<std::uint8_t> garbage(500, 0x5A);
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, 8, 8, garbage, 0), out));
    // The buffer would be large enough for a raw frame, so it is the format that is refused.
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_H264, 8, 8, full, 0), out));
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 0, 8, full, 16), out));
    // One pixel still comes as a whole pair: two bytes are too few.
    const std::vector<std::uint8_t> lonePixel{10, 128};
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 1, 1, lonePixel, 0), out));
    // The same single pixel with the four bytes of a whole pair is accepted. The temporary vector
    // lives to the end of the statement, long enough for the pointer in the frame.
    EXPECT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 1, 1, yuyv(2, 1, 10, 128, 128), 0), out));
}

TEST(FrameConverterTest, JpegDecodesAtAReducedScaleWhenTheOutputIsSmall) {
    // 1280x720 is exactly eight times 160x90 each way, the strongest reduction JPEG decoders
    // commonly offer.
    const auto jpeg = test::greyJpeg(1280, 720, 200);
    FrameConverter converter;
    for (FourCC format : {pixelFormat420f, pixelFormat420v, pixelFormatBGRA}) {
        FrameBuffer out(format, 160, 90);
        ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, 1280, 720, jpeg, 0), out))
            << fourCCText(format);
        // The same mean is expected of each format, although 420v stores the level in the narrower
        // video range. The tolerance leaves room for JPEG's losses and for rounding.
        EXPECT_NEAR(*test::wholeFrameLuma(out), 200.0 / 255.0, 0.01) << fourCCText(format);
    }
    // A truncated JPEG decodes only with a warning (its missing half grey): it is no image.
    const std::vector<std::uint8_t> half(jpeg.begin(),
                                         jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    FrameBuffer out(pixelFormat420f, 160, 90);
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, 1280, 720, half, 0), out));
}

// Blocks of 8 x 8 pixels (JPEG's own blocks, so every scale decodes them exactly) at levels that
// vary without pattern, so a grid reading other points than the full frame's gives another mean.
std::vector<std::uint8_t> blockJpeg(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels of one 8 x 8 block share this number. The two factors keep block columns and
            // block rows from giving the same sequence.
            const unsigned block =
                static_cast<unsigned>(x / 8) * 7919u + static_cast<unsigned>(y / 8) * 104729u;
            // The product wraps at 32 bits and its top 8 bits are used, which gives levels from 30
            // to 219, clear of black and white. The first block gets 30; its right neighbour,
            // 7919, gives 54 and so 84.
            const auto level = static_cast<std::uint8_t>(30 + (block * 2654435761u >> 24) % 190);
            std::fill_n(pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4, 4, level);
        }
    }
    return test::encodeJpeg(pixels, width, height, 95);
}

// The luma plane's mean as the collector takes it.
double planeMean(const PixelBuffer& buffer) {
    const std::size_t rowBytes = buffer.planeBytesPerRow(0);
    // The grid follows the plane's own size, not the frame's, which is what lets a reduced plane
    // be measured at matching points. Both planes compared below have the same format, so reading
    // the values as full range treats them alike, even for 420v.
    return *meanLumaPlane(
        {buffer.planeBaseAddress(0), rowBytes * static_cast<std::size_t>(buffer.planeHeight(0))},
        buffer.planeWidth(0), buffer.planeHeight(0), static_cast<std::int64_t>(rowBytes), false);
}

TEST(FrameConverterTest, BigJpegFramesBecomeASmallLumaPlaneThatHoldsTheMeasuredGridExactly) {
    struct Case {
        std::uint32_t source;
        int width;
        int height;
        FourCC output;
        int outWidth;
        int outHeight;
        int planeWidth;
        int planeHeight;
    };
    // A scale is exact when the grid's steps shrink with it. At 3840x2160 the steps are 80 and 60;
    // a quarter, 960x540, has 20 and 15, the same points. An eighth, 480x270, would need row steps
    // of 7.5 but gets 7. At 640x480 the steps of 13 cannot even be halved.
    const std::vector<Case> cases = {
        {V4L2_PIX_FMT_MJPEG, 3840, 2160, pixelFormat420f, 3840, 2160, 960, 540}, // 1/8 would move rows
        {V4L2_PIX_FMT_MJPEG, 1920, 1080, pixelFormat420v, 1920, 1080, 960, 540},
        {V4L2_PIX_FMT_MJPEG, 1280, 720, pixelFormat420f, 1280, 720, 640, 360},
        {V4L2_PIX_FMT_MJPEG, 640, 480, pixelFormat420f, 640, 480, 640, 480},   // no smaller scale is exact
        {V4L2_PIX_FMT_MJPEG, 1920, 1080, pixelFormat420f, 640, 360, 640, 360}, // a size of its own asked
        {V4L2_PIX_FMT_MJPEG, 1920, 1080, pixelFormatBGRA, 1920, 1080, 1920, 1080},
        {V4L2_PIX_FMT_YUYV, 1920, 1080, pixelFormat420f, 1920, 1080, 1920, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                     fourCCText(c.output) + " " + std::to_string(c.outWidth) + "x" +
                     std::to_string(c.outHeight));
        // No pixel data is given: the plane's size has to follow from the format and the sizes
        // alone, before a frame is decoded.
        const NativeFrame frame{c.source, c.width, c.height, 0, nullptr, 0, true};
        const auto [planeWidth, planeHeight] = lumaPlaneSize(frame, c.output, c.outWidth, c.outHeight);
        EXPECT_EQ(planeWidth, c.planeWidth);
        EXPECT_EQ(planeHeight, c.planeHeight);
        // For these the plane keeps the full output size, so there is no reduced plane to compare.
        if (c.source != V4L2_PIX_FMT_MJPEG || c.output == pixelFormatBGRA) {
            continue;
        }
        const auto jpeg = blockJpeg(c.width, c.height);
        FrameConverter converter;
        FrameBuffer small(c.output, c.outWidth, c.outHeight, planeWidth, planeHeight);
        ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, c.width, c.height, jpeg, 0), small));
        EXPECT_EQ(small.width(), c.outWidth) << "the frame keeps the size asked for";
        EXPECT_EQ(small.planeWidth(0), c.planeWidth);
        // Without a plane size of its own the buffer gets a full-size luma plane, the reference
        // for the mean.
        FrameBuffer whole(c.output, c.outWidth, c.outHeight);
        ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, c.width, c.height, jpeg, 0), whole));
        // About half a grey level out of 255, room for the rounding of the two decodes but not for
        // a shifted grid.
        EXPECT_NEAR(planeMean(small), planeMean(whole), 0.002);
    }
}

} // namespace
} // namespace lightwren::camera

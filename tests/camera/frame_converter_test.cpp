/*
 * Checks FrameConverter by building small native frames in memory, converting them into a
 * FrameBuffer and reading single bytes or the mean luma back. Two helpers feed the tests: one
 * fills a YUYV buffer with a single colour, the other wraps a buffer as a NativeFrame. The cases
 * cover colour and luma ranges, scaling with padded rows, refused input and JPEG. Expected values
 * are exact where the arithmetic allows it and have a tolerance where rounding or JPEG coding
 * intervenes.
 */
#include "camera/camera_test_support.h"
#include "camera/fake_v4l2.h"
#include "platform/camera/v4l2/frame_converter.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

namespace lightwren::camera {
namespace {

// Two neighbouring pixels share four bytes, Y Cb Y Cr, so a row takes twice its width: 4 by 2
// pixels give 4 pairs, 16 bytes. An odd pixel count loses its last pixel, and 1 by 1 gives no
// bytes at all.
std::vector<std::uint8_t> yuyv(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height / 2; ++i) {
        bytes.insert(bytes.end(), {y, cb, y, cr});
    }
    return bytes;
}

// The frame carries a pointer into the vector, not a copy, so the vector has to outlive the
// conversion. A temporary passed within the same full expression lives just long enough.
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
        // One row down and 12 bytes in is the fourth pixel of the second row, the last of the
        // frame, so the row step is tested along with the colour. The bytes run B, G, R, A.
        const std::uint8_t* pixel = out.baseAddress() + out.bytesPerRow() + 12;
        // The source values are themselves rounded to bytes, hence the tolerance. Red in video
        // range gives about 1.164 * (81 - 16) + 1.596 * (240 - 128) = 254.4, not quite 255.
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
    // Video range spans 16 to 235, so 126 becomes (126 - 16) * 255 / 219, about 128, in full
    // range; the other way, 255 becomes 16 + 219 = 235. The values 5 and 250 lie outside video
    // range and must clamp to 0 and 255 instead of wrapping round.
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
    // Luma takes 80 * 32 bytes and the chroma half as much again, 3840 in all. Everything starts
    // at 128, padding included, so a converter that ignored the stride would bring in a value that
    // is neither 16 nor 235.
    std::vector<std::uint8_t> nv12(stride * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            nv12[static_cast<std::size_t>(y) * stride + x] = x < width / 2 ? 16 : 235;
        }
    }
    FrameConverter converter;
    // Each output column stands for 8 source columns, so the edge at 32 falls exactly between
    // columns 3 and 4 and both sides can be compared exactly.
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
    // Here the edge falls at 50.5, inside column 50. That column may be a blend, so only its
    // neighbours are checked.
    FrameBuffer large(pixelFormat420v, 101, 7);
    ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_NV12, width, height, nv12, stride), large));
    EXPECT_EQ(large.planeBaseAddress(0)[49], 16);
    EXPECT_EQ(large.planeBaseAddress(0)[51], 235);
}

TEST(FrameConverterTest, ShortOrDamagedFramesAreRefused) {
    FrameConverter converter;
    FrameBuffer out(pixelFormat420f, 8, 8);
    const auto full = yuyv(8, 8, 100, 128, 128);
    // A full frame is 8 * 8 * 2 = 128 bytes; lacking the last two is enough for a refusal.
    const std::vector<std::uint8_t> cut(full.begin(), full.end() - 2);
    EXPECT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 8, 8, full, 16), out));
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 8, 8, cut, 16), out));
    // An 8 by 8 NV12 frame needs 64 + 32 = 96 bytes. These 88 hold all the luma but only three of
    // the four chroma rows.
    const std::vector<std::uint8_t> nv12(8 * 8 + 8 * 3, 0);
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_NV12, 8, 8, nv12, 8), out));
    const std::vector<std::uint8_t> garbage(500, 0x5A);
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, 8, 8, garbage, 0), out));
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_H264, 8, 8, full, 0), out));
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 0, 8, full, 16), out));
    // One pixel still comes as a whole pair: two bytes are too few.
    const std::vector<std::uint8_t> lonePixel{10, 128};
    EXPECT_FALSE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 1, 1, lonePixel, 0), out));
    // The same single pixel with its pair complete is accepted at four bytes. The row length of 0
    // shows that it may be left unstated for a raw format.
    EXPECT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_YUYV, 1, 1, yuyv(2, 1, 10, 128, 128), 0), out));
}

TEST(FrameConverterTest, JpegDecodesAtAReducedScaleWhenTheOutputIsSmall) {
    // The output is exactly an eighth of this size each way.
    const auto jpeg = test::greyJpeg(1280, 720, 200);
    FrameConverter converter;
    for (FourCC format : {pixelFormat420f, pixelFormat420v, pixelFormatBGRA}) {
        FrameBuffer out(format, 160, 90);
        ASSERT_TRUE(converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, 1280, 720, jpeg, 0), out))
            << fourCCText(format);
        // The allowed 0.01 is about 2.5 steps of 255. All three formats must give the same
        // relative luma, so the narrower range of 420v has to be taken into account.
        EXPECT_NEAR(*test::wholeFrameLuma(out), 200.0 / 255.0, 0.01) << fourCCText(format);
    }
    // A truncated JPEG still decodes with a warning, or is refused; it never crashes.
    const std::vector<std::uint8_t> half(jpeg.begin(),
                                         jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    FrameBuffer out(pixelFormat420f, 160, 90);
    converter.convert(frameOf(V4L2_PIX_FMT_MJPEG, 1280, 720, half, 0), out);
}

} // namespace
} // namespace lightwren::camera

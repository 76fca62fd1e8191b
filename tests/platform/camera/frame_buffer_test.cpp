/*
 * Checks the memory that camera frames live in: how a buffer lays out its planes and rows, how a
 * grey level is written into each pixel format, and how pools hand buffers out again. Both pools
 * work alike: acquire gives a shared pointer, or null once the capacity is in use, and dropping
 * the last reference returns the buffer for the next acquire. A grey frame is given its level
 * first, then locked while its pixels are read, and unlocked afterwards.
 */
#include "platform/camera/frame_buffer.h"
#include "platform/camera/synthetic/grey_frame.h"
#include "support/camera_test_support.h"

#include <gtest/gtest.h>

namespace lightwren::camera {
namespace {

// Odd sizes show the rounding: chroma has one CbCr pair for each 2 x 2 pixels, rounded up, so
// 641x3 gives 321x2 pairs and at least 642 bytes a row.
TEST(FrameBufferTest, PlanarFramesHaveALumaPlaneAndAHalfSizeChromaPlane) {
    FrameBuffer frame(pixelFormat420f, 641, 3);
    EXPECT_EQ(frame.planeCount(), 2u);
    // A planar frame has no single base address; its pixels are reached through the planes only.
    EXPECT_EQ(frame.baseAddress(), nullptr);
    EXPECT_EQ(frame.planeWidth(0), 641);
    EXPECT_EQ(frame.planeHeight(0), 3);
    EXPECT_GE(frame.planeBytesPerRow(0), 641u);
    EXPECT_EQ(frame.planeBytesPerRow(0) % 16, 0u);
    EXPECT_EQ(frame.planeWidth(1), 321);
    EXPECT_EQ(frame.planeHeight(1), 2);
    EXPECT_GE(frame.planeBytesPerRow(1), 642u);
    // Chroma starts right after the last luma row, with no gap, so the two planes can be treated
    // as one block.
    EXPECT_EQ(frame.planeBaseAddress(0) + frame.planeBytesPerRow(0) * 3, frame.planeBaseAddress(1));
    EXPECT_EQ(frame.planeBaseAddress(2), nullptr);

    FrameBuffer bgra(pixelFormatBGRA, 5, 2);
    EXPECT_EQ(bgra.planeCount(), 0u);
    EXPECT_NE(bgra.baseAddress(), nullptr);
    // Five pixels take 20 bytes, rounded up to the next multiple of 16.
    EXPECT_EQ(bgra.bytesPerRow(), 32u);
}

TEST(FrameBufferTest, GreyFillEncodesTheLevelInEveryPixelOfEachLayout) {
    FrameBuffer nv12(pixelFormat420v, 7, 5);
    nv12.fillGrey(126);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(nv12.planeBaseAddress(0)[static_cast<std::size_t>(y) * nv12.planeBytesPerRow(0) + x],
                      126);
        }
    }
    // 128 is neutral chroma. Seven by five pixels give three chroma rows of four pairs, so the
    // last pair ends at byte 7 of row 2.
    const std::uint8_t* chroma = nv12.planeBaseAddress(1);
    EXPECT_EQ(chroma[0], 128);
    EXPECT_EQ(chroma[2 * nv12.planeBytesPerRow(1) + 7], 128) << "last CbCr pair of the last chroma row";

    FrameBuffer bgra(pixelFormatBGRA, 3, 2);
    bgra.fillGrey(200);
    // The third pixel of the second row: one whole row on, padding included, then 2 x 4 bytes.
    const std::uint8_t* last = bgra.baseAddress() + bgra.bytesPerRow() + 8;
    EXPECT_EQ(last[0], 200);
    EXPECT_EQ(last[1], 200);
    EXPECT_EQ(last[2], 200);
    EXPECT_EQ(last[3], 255);
    EXPECT_NEAR(*test::wholeFrameLuma(bgra), 200.0 / 255.0, 1e-9);
}

TEST(FramePoolTest, ReusesReturnedBuffersAndRefusesBeyondCapacity) {
    auto pool = FramePool::create(2);
    auto first = pool->acquire(pixelFormat420f, 64, 48);
    auto second = pool->acquire(pixelFormat420f, 64, 48);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(pool->acquire(pixelFormat420f, 64, 48), nullptr);
    EXPECT_EQ(pool->buffersInUse(), 2u);

    // Kept only to compare addresses; it does not hold the buffer, so the reset below can return
    // it.
    FrameBuffer* recycled = first.get();
    // Marks the content, to see whether it survives the trip through the pool.
    first->contentTag = 7;
    first.reset();
    auto again = pool->acquire(pixelFormat420f, 64, 48);
    EXPECT_EQ(again.get(), recycled);
    EXPECT_EQ(again->contentTag, 7) << "same geometry keeps the content";

    again.reset();
    // second is still held, so with a capacity of 2 this request can only be met by giving the
    // returned buffer a new shape.
    auto reshaped = pool->acquire(pixelFormatBGRA, 32, 16);
    EXPECT_EQ(reshaped->pixelFormat(), pixelFormatBGRA);
    EXPECT_EQ(reshaped->width(), 32);
    EXPECT_EQ(reshaped->contentTag, -1) << "a new geometry forgets the content";
}

TEST(FramePoolTest, BuffersOutlivingThePoolOwnerStayValid) {
    std::shared_ptr<FrameBuffer> kept;
    {
        auto pool = FramePool::create(1);
        kept = pool->acquire(pixelFormatBGRA, 4, 4);
    }
    // The pool's last outside reference is gone by now, yet the memory must still be there to
    // write to.
    kept->fillGrey(1);
    EXPECT_EQ(kept->baseAddress()[0], 1);
}

TEST(GreyFrameTest, EveryPixelOfEveryLayoutCarriesTheLevelAndFollowsItsChanges) {
    for (FourCC format : {pixelFormat420f, pixelFormat420v, pixelFormatBGRA}) {
        SCOPED_TRACE(fourCCText(format));
        // Sizes that make planes straddle page boundaries.
        auto frame = GreyFrame::create(format, 641, 123);
        ASSERT_TRUE(frame);
        // The second level checks that a frame already filled takes a new value everywhere, with
        // nothing of 37 left.
        for (std::uint8_t level : {std::uint8_t{37}, std::uint8_t{200}}) {
            frame->setLevel(level);
            ASSERT_TRUE(frame->lock());
            if (format == pixelFormatBGRA) {
                for (int y = 0; y < frame->height(); ++y) {
                    const std::uint8_t* row =
                        frame->baseAddress() + static_cast<std::size_t>(y) * frame->bytesPerRow();
                    // Only the pixels are checked; what the row padding holds is left open.
                    for (int x = 0; x < frame->width(); ++x) {
                        ASSERT_EQ(row[4 * x], level);
                        ASSERT_EQ(row[4 * x + 1], level);
                        ASSERT_EQ(row[4 * x + 2], level);
                        ASSERT_EQ(row[4 * x + 3], 255);
                    }
                }
            } else {
                ASSERT_EQ(frame->planeCount(), 2u);
                for (int y = 0; y < frame->planeHeight(0); ++y) {
                    for (int x = 0; x < frame->planeWidth(0); ++x) {
                        ASSERT_EQ(frame->planeBaseAddress(
                                      0)[static_cast<std::size_t>(y) * frame->planeBytesPerRow(0) + x],
                                  level);
                    }
                }
                EXPECT_EQ(frame->planeWidth(1), 321);
                // 123 luma rows halve to 61.5, rounded up.
                EXPECT_EQ(frame->planeHeight(1), 62);
                for (int y = 0; y < frame->planeHeight(1); ++y) {
                    for (int x = 0; x < 2 * frame->planeWidth(1); ++x) {
                        ASSERT_EQ(frame->planeBaseAddress(
                                      1)[static_cast<std::size_t>(y) * frame->planeBytesPerRow(1) + x],
                                  128);
                    }
                }
            }
            frame->unlock();
        }
    }
}

TEST(GreyFrameTest, PoolReusesFramesAndMakesRoomForANewSize) {
    auto pool = GreyFramePool::create(1);
    auto first = pool->acquire(pixelFormat420f, 64, 48);
    ASSERT_TRUE(first);
    EXPECT_EQ(pool->acquire(pixelFormat420f, 64, 48), nullptr);
    GreyFrame* kept = first.get();
    first.reset();
    auto again = pool->acquire(pixelFormat420f, 64, 48);
    EXPECT_EQ(again.get(), kept);
    // With a capacity of 1 the frame has to be back before another size can take its place.
    again.reset();
    auto other = pool->acquire(pixelFormatBGRA, 32, 32);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->pixelFormat(), pixelFormatBGRA);
    // An empty size gives null instead of a frame without pixels.
    EXPECT_EQ(GreyFrame::create(pixelFormatBGRA, 0, 4), nullptr);
}

} // namespace
} // namespace lightwren::camera

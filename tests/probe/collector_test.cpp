// Frame collection: what one frame changes, the once-a-second spacing, resets and photos.

#include "probe/collector.h"
#include "support/fake_pixel_buffer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace lightwren {
namespace {

using camera::pixelFormat420f;
using camera::pixelFormat420v;
using test::FakePixelBuffer;

// A collector on a clock the test moves by hand.
struct ManualClock {
    double now = 100.0;
    Collector::Uptime source() {
        return [this] { return now; };
    }
};

void deliver(Collector& collector, const std::shared_ptr<camera::PixelBuffer>& frame) {
    collector.queue().sync([&] { collector.didOutputFrame(frame); });
}

TEST(CollectorTest, EachFrameKindChangesExactlyItsFields) {
    struct Case {
        std::string name;
        std::shared_ptr<FakePixelBuffer> frame;
        std::optional<double> luma; // the sample added, if any
        std::string format;         // outputPixelFormat afterwards
        bool sizeUpdated;
    };
    auto shortRows = FakePixelBuffer::bgra(64, 48, 0, 255, 0);
    shortRows->rowBytes = 4 * 64 - 1;
    auto failedLock = FakePixelBuffer::bgra(64, 48, 0, 255, 0);
    failedLock->failLock = true;
    auto noBase = FakePixelBuffer::bgra(64, 48, 0, 255, 0);
    noBase->nullBase = true;
    auto noPlanes = FakePixelBuffer::biPlanar(pixelFormat420f, 64, 48, 255);
    noPlanes->planes = 0;
    auto noPlaneBase = FakePixelBuffer::biPlanar(pixelFormat420v, 64, 48, 255);
    noPlaneBase->nullBase = true;
    auto otherFormat = FakePixelBuffer::bgra(64, 48, 0, 255, 0);
    otherFormat->format = camera::fourCC("yuvs");

    const std::vector<Case> cases{
        {"green BGRA", FakePixelBuffer::bgra(64, 48, 0, 255, 0), 0.7152, "BGRA", true},
        {"white 420f", FakePixelBuffer::biPlanar(pixelFormat420f, 64, 48, 255), 1.0, "420f", true},
        {"black 420v", FakePixelBuffer::biPlanar(pixelFormat420v, 64, 48, 16), 0.0, "420v", true},
        {"short rows", shortRows, std::nullopt, "BGRA", true},
        {"other format", otherFormat, std::nullopt, "unknown", true},
        {"failed lock", failedLock, std::nullopt, "unknown", false},
        {"no base address", noBase, std::nullopt, "unknown", true},
        {"no planes", noPlanes, std::nullopt, "unknown", true},
        {"no plane base address", noPlaneBase, std::nullopt, "unknown", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collector collector;
        collector.queue().sync([&] { collector.collectLuma(*c.frame, 2.5); });
        const auto result = collector.result();
        const auto output = collector.output();
        if (c.luma) {
            ASSERT_EQ(result.samples.size(), 1u);
            EXPECT_EQ(result.samples[0].seconds, 2.5);
            EXPECT_NEAR(result.samples[0].luma, *c.luma, 1e-12);
        } else {
            EXPECT_TRUE(result.samples.empty());
        }
        EXPECT_EQ(output.pixelFormat, c.format);
        EXPECT_EQ(output.width, c.sizeUpdated ? 64 : 0);
        EXPECT_EQ(output.height, c.sizeUpdated ? 48 : 0);
        EXPECT_EQ(c.frame->locks, 1);
        EXPECT_EQ(c.frame->unlocks, c.frame->failLock ? 0 : 1);
    }
}

TEST(CollectorTest, AnUnsupportedFrameKeepsThePreviousFormat) {
    Collector collector;
    auto other = FakePixelBuffer::bgra(32, 16, 0, 0, 0);
    other->format = camera::fourCC("2vuy");
    collector.queue().sync([&] {
        collector.collectLuma(*FakePixelBuffer::biPlanar(pixelFormat420v, 64, 48, 16), 0);
        collector.collectLuma(*other, 1);
    });
    EXPECT_EQ(collector.output().pixelFormat, "420v");
    EXPECT_EQ(collector.output().width, 32);
}

TEST(CollectorTest, SamplesAreAtLeastOneSecondApartAndEveryFrameCounts) {
    ManualClock clock;
    Collector collector(clock.source());
    const auto frame = FakePixelBuffer::biPlanar(pixelFormat420f, 64, 48, 51);
    clock.now = 0;
    collector.reset();
    for (const double t : {0.0, 0.5, 0.99, 1.0, 1.5, 1.99, 2.1, 2.2}) {
        clock.now = t;
        deliver(collector, frame);
    }
    const auto result = collector.result();
    EXPECT_EQ(result.receivedFrames, 8);
    ASSERT_EQ(result.samples.size(), 3u);
    EXPECT_DOUBLE_EQ(result.samples[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ(result.samples[1].seconds, 1.0);
    EXPECT_DOUBLE_EQ(result.samples[2].seconds, 2.1);
    EXPECT_NEAR(result.samples[0].luma, 0.2, 1e-12);
}

TEST(CollectorTest, AFrameThatGivesNoSampleLetsTheNextOneTryAtOnce) {
    ManualClock clock;
    Collector collector(clock.source());
    auto unreadable = FakePixelBuffer::bgra(64, 48, 0, 0, 0);
    unreadable->format = camera::fourCC("yuvs");
    const auto good = FakePixelBuffer::bgra(64, 48, 0, 0, 255);
    deliver(collector, good);
    clock.now += 1.2;
    deliver(collector, unreadable);
    clock.now += 0.1;
    deliver(collector, nullptr); // a frame without an image
    clock.now += 0.1;
    deliver(collector, good);
    const auto result = collector.result();
    EXPECT_EQ(result.receivedFrames, 4);
    ASSERT_EQ(result.samples.size(), 2u);
    EXPECT_NEAR(result.samples[1].seconds, 1.4, 1e-9);
    EXPECT_NEAR(result.samples[1].luma, 0.2126, 1e-12);
}

TEST(CollectorTest, ResetStartsTheWindowOverButKeepsTheOutput) {
    ManualClock clock;
    Collector collector(clock.source());
    const auto frame = FakePixelBuffer::biPlanar(pixelFormat420v, 320, 240, 235);
    deliver(collector, frame);
    clock.now += 0.3;
    deliver(collector, frame);
    clock.now += 0.2;
    collector.reset();
    EXPECT_EQ(collector.result().receivedFrames, 0);
    EXPECT_TRUE(collector.result().samples.empty());
    const auto output = collector.output();
    EXPECT_EQ(output.width, 320);
    EXPECT_EQ(output.pixelFormat, "420v");

    clock.now += 0.05; // under a second after the last sample, yet the first frame of a window counts
    deliver(collector, frame);
    const auto result = collector.result();
    ASSERT_EQ(result.samples.size(), 1u);
    EXPECT_NEAR(result.samples[0].seconds, 0.05, 1e-9);
    EXPECT_EQ(result.samples[0].luma, 1.0);
}

TEST(CollectorTest, PhotosReportTheirFailuresAndAlwaysSignal) {
    struct Case {
        std::string name;
        std::shared_ptr<FakePixelBuffer> photo;
        std::optional<std::string> error;
        int receivedFrames;
        std::optional<std::string> photoError;
    };
    auto unreadable = FakePixelBuffer::bgra(64, 48, 0, 0, 0);
    unreadable->rowBytes = 10;
    const std::vector<Case> cases{
        {"good", FakePixelBuffer::bgra(64, 48, 255, 0, 0), std::nullopt, 1, std::nullopt},
        {"service error", FakePixelBuffer::bgra(64, 48, 0, 0, 0), "The operation could not be completed.", 0,
         "The operation could not be completed."},
        {"no buffer", nullptr, std::nullopt, 0, "Foto tidak menyediakan pixel buffer."},
        {"unreadable", unreadable, std::nullopt, 1, "Pixel buffer foto tidak dapat dibaca."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collector collector;
        EXPECT_FALSE(collector.waitForPhoto(0.01));
        std::thread service([&] { collector.didFinishProcessingPhoto(c.photo, c.error); });
        EXPECT_TRUE(collector.waitForPhoto(5));
        service.join();
        EXPECT_EQ(collector.result().receivedFrames, c.receivedFrames);
        EXPECT_EQ(collector.photoError(), c.photoError);
        collector.clearPhotoError();
        EXPECT_EQ(collector.photoError(), std::nullopt);
    }
}

TEST(CollectorTest, PhotosAreMeasuredOnTheQueueWithoutSpacing) {
    ManualClock clock;
    Collector collector(clock.source());
    std::thread::id queueThread;
    collector.queue().sync([&] { queueThread = std::this_thread::get_id(); });
    EXPECT_EQ(collector.queue().label(), "lightwren.samples");

    const auto photo = FakePixelBuffer::bgra(64, 48, 255, 0, 0);
    std::thread first([&] { collector.didFinishProcessingPhoto(photo, std::nullopt); });
    first.join();
    clock.now += 0.2;
    std::thread second([&] { collector.didFinishProcessingPhoto(photo, std::nullopt); });
    second.join();
    EXPECT_TRUE(collector.waitForPhoto(1));
    EXPECT_TRUE(collector.waitForPhoto(1));
    EXPECT_EQ(photo->lockedOn, queueThread);
    const auto result = collector.result();
    ASSERT_EQ(result.samples.size(), 2u);
    EXPECT_NEAR(result.samples[1].seconds - result.samples[0].seconds, 0.2, 1e-9);
    EXPECT_NEAR(result.samples[0].luma, 0.0722, 1e-12);
}

} // namespace
} // namespace lightwren

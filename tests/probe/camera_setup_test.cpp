// Camera setup per capture mode, every setup failure, and both restores, on a fake camera.

#include "platform/error.h"
#include "probe/camera_setup.h"
#include "probe/collector.h"
#include "support/fake_camera.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::ExposureMode;
using camera::MediaTime;
using test::deviceFormat;
using test::FakeDevice;
using test::FakeSession;
using test::FakeSessionConfig;
using test::fpsRange;

TEST(CandidateTest, SmallestAreaThenLowestRateThenEarliest) {
    struct Case {
        std::string name;
        std::vector<camera::DeviceFormat> formats;
        std::optional<std::string> formatId;
        double minFps;
    };
    const std::vector<Case> cases{
        {"smallest format wins",
         {deviceFormat("1080p", 1920, 1080, {fpsRange(1, 30)}),
          deviceFormat("vga", 640, 480, {fpsRange(15, 30)})},
         "vga",
         15},
        {"lower rate wins among equal sizes",
         {deviceFormat("vga-a", 640, 480, {fpsRange(15, 30)}),
          deviceFormat("vga-b", 640, 480, {fpsRange(1, 30)})},
         "vga-b",
         1},
        {"lower rate wins within one format",
         {deviceFormat("vga", 640, 480, {fpsRange(15, 30), fpsRange(1, 30)})},
         "vga",
         1},
        {"below one frame a second is never chosen",
         {deviceFormat("tiny", 160, 120, {fpsRange(0.5, 30)}),
          deviceFormat("vga", 640, 480, {fpsRange(5, 30)})},
         "vga",
         5},
        {"full tie keeps the earlier",
         {deviceFormat("first", 640, 480, {fpsRange(5, 30)}),
          deviceFormat("second", 480, 640, {fpsRange(5, 30)})},
         "first",
         5},
        {"areas beyond 32 bits compare correctly",
         {deviceFormat("huge", 65536, 65536, {fpsRange(1, 30)}),
          deviceFormat("vga", 640, 480, {fpsRange(1, 30)})},
         "vga",
         1},
        {"only slow ranges",
         {deviceFormat("tiny", 160, 120, {fpsRange(0.5, 30), fpsRange(0.25, 1)})},
         std::nullopt,
         0},
        {"no formats", {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = chooseCandidate(c.formats);
        ASSERT_EQ(chosen.has_value(), c.formatId.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->format.id, *c.formatId);
            EXPECT_EQ(chosen->range.minFrameRate, c.minFps);
            EXPECT_EQ(chosen->width, chosen->format.width);
        }
    }
}

struct Fixture {
    Fixture() {
        device = std::make_shared<FakeDevice>();
        device->deviceFormats = {deviceFormat("1080p", 1920, 1080, {fpsRange(1, 30)}),
                                 deviceFormat("vga", 640, 480, {fpsRange(15, 30), fpsRange(1, 30)})};
        device->active = device->deviceFormats[0];
        device->minDuration = MediaTime{1, 30};
        device->maxDuration = MediaTime{1, 24};
    }

    // The device's own settings, as they must be after any run.
    void expectAsFound() const {
        EXPECT_EQ(device->active.id, "1080p");
        EXPECT_EQ(device->minDuration, (MediaTime{1, 30}));
        EXPECT_EQ(device->maxDuration, (MediaTime{1, 24}));
        EXPECT_EQ(device->exposure, ExposureMode::ContinuousAuto);
        EXPECT_FALSE(device->locked);
        EXPECT_EQ(device->unlockedWrites, 0);
    }

    std::shared_ptr<FakeDevice> device;
    FakeSessionConfig config;
};

std::string captureErrors(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(CameraSetupTest, EachModeConfiguresTheSlowestSmallestCamera) {
    struct Case {
        std::string mode;
        bool photo;
        camera::FourCC pixelFormat;
        bool sizeRequested;
        bool lockHeld;
        bool connectionLimited;
    };
    const std::vector<Case> cases{
        {"reference", false, camera::pixelFormatBGRA, false, false, false},
        {"luma", false, camera::pixelFormat420f, false, false, false},
        {"efficient", false, camera::pixelFormat420f, true, false, true},
        {"held", false, camera::pixelFormat420f, true, true, true},
        {"photo", true, camera::pixelFormat420f, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Fixture fixture;
        Collector collector;
        FakeSession session(fixture.config);
        CameraSetup setup(session, collector);
        setup.configure(fixture.device, c.mode, 0, true);

        EXPECT_EQ(session.preset, c.photo ? camera::SessionPreset::Photo : camera::SessionPreset::Low);
        EXPECT_TRUE(session.isRunning());
        EXPECT_EQ(session.openConfigurations, 0);
        EXPECT_EQ(fixture.device->active.id, "vga");
        EXPECT_EQ(fixture.device->minDuration, (MediaTime{1000, 1000})); // one second: the 1-30 range
        EXPECT_EQ(fixture.device->maxDuration, (MediaTime{1000, 1000}));
        EXPECT_EQ(fixture.device->exposure, ExposureMode::Locked);
        EXPECT_EQ(fixture.device->locked, c.lockHeld);
        EXPECT_EQ(fixture.device->unlockedWrites, 0);
        if (c.photo) {
            ASSERT_NE(setup.photoOutput(), nullptr);
            EXPECT_EQ(setup.photoPixelFormat(), c.pixelFormat);
            EXPECT_EQ(setup.videoOutput(), nullptr);
        } else {
            ASSERT_NE(session.videoOutput, nullptr);
            EXPECT_TRUE(session.videoOutput->discardsLate);
            EXPECT_EQ(session.videoOutput->settings.pixelFormat, c.pixelFormat);
            EXPECT_EQ(session.videoOutput->settings.width,
                      c.sizeRequested ? std::optional(640) : std::nullopt);
            EXPECT_EQ(session.videoOutput->settings.height,
                      c.sizeRequested ? std::optional(480) : std::nullopt);
            EXPECT_EQ(session.videoOutput->delegate, &collector);
            EXPECT_EQ(session.videoOutput->queue->label(), "lightwren.samples");
            const auto& connection = session.videoOutput->fakeConnection();
            EXPECT_EQ(connection.minDuration, (c.connectionLimited ? MediaTime{1, 1} : MediaTime::invalid()));
            EXPECT_EQ(connection.maxDuration, (c.connectionLimited ? MediaTime{1, 1} : MediaTime::invalid()));
        }

        setup.restoreCamera();
        fixture.expectAsFound();
        const int attempts = fixture.device->lockAttempts;
        // The held lock is reused for the restore; other modes lock once each for format, exposure, restore.
        EXPECT_EQ(attempts, c.lockHeld ? 1 : 3);
        const auto changes = fixture.device->changes;
        setup.deferredRestore();
        EXPECT_FALSE(session.isRunning());
        EXPECT_EQ(fixture.device->lockAttempts, attempts);
        EXPECT_EQ(fixture.device->changes, changes); // nothing left to put back
    }
}

TEST(CameraSetupTest, ConnectionMaximumIsLeftWhenUnsupported) {
    Fixture fixture;
    fixture.config.connectionLimitsMax = false;
    Collector collector;
    FakeSession session(fixture.config);
    CameraSetup setup(session, collector);
    setup.configure(fixture.device, "efficient", 0, false);
    EXPECT_EQ(session.videoOutput->fakeConnection().minDuration, (MediaTime{1, 1}));
    EXPECT_EQ(session.videoOutput->fakeConnection().maxDuration, MediaTime::invalid());
    setup.deferredRestore();
    fixture.expectAsFound();
}

TEST(CameraSetupTest, EverySetupFailureHasItsTextAndLeavesTheCameraAsFound) {
    struct Case {
        std::string name;
        std::string mode;
        bool lockExposure;
        std::function<void(Fixture&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {"input", "efficient", false, [](Fixture& f) { f.config.inputError = "Perangkat tidak tersambung."; },
         "Perangkat tidak tersambung."},
        {"input refused", "efficient", false, [](Fixture& f) { f.config.canAddInput = false; },
         "Input kamera tidak tersedia."},
        {"preset", "photo", false, [](Fixture& f) { f.config.canUsePhotoPreset = false; },
         "Kamera tidak mendukung preset capture yang diminta."},
        {"no candidate", "efficient", false,
         [](Fixture& f) { f.device->deviceFormats = {deviceFormat("slow", 640, 480, {fpsRange(0.5, 5)})}; },
         "Tidak ada format kamera dengan frame rate yang sesuai."},
        {"video output", "luma", false, [](Fixture& f) { f.config.canAddVideoOutput = false; },
         "Output kamera tidak tersedia."},
        {"BGRA only, luma", "luma", false,
         [](Fixture& f) { f.config.videoPixelFormats = {camera::pixelFormatBGRA}; },
         "Kamera tidak menyediakan pixel format untuk mode ini."},
        {"BGRA only, efficient", "efficient", false,
         [](Fixture& f) { f.config.videoPixelFormats = {camera::pixelFormatBGRA}; },
         "Kamera tidak menyediakan pixel format untuk mode ini."},
        {"BGRA only, held", "held", false,
         [](Fixture& f) { f.config.videoPixelFormats = {camera::pixelFormatBGRA}; },
         "Kamera tidak menyediakan pixel format untuk mode ini."},
        {"no BGRA, reference", "reference", false,
         [](Fixture& f) { f.config.videoPixelFormats = {camera::pixelFormat420v}; },
         "Kamera tidak menyediakan pixel format untuk mode ini."},
        {"photo output", "photo", false, [](Fixture& f) { f.config.canAddPhotoOutput = false; },
         "Output foto tidak didukung kamera."},
        {"photo formats", "photo", false,
         [](Fixture& f) { f.config.photoPixelFormats = {camera::fourCC("jpeg")}; },
         "Kamera tidak menyediakan format foto yang dapat dibaca."},
        {"held lock", "held", false, [](Fixture& f) { f.device->failingLocks = {1}; },
         "Perangkat tidak dapat dikunci."},
        {"start", "held", false, [](Fixture& f) { f.config.startFails = true; }, "Kamera gagal dimulai."},
        {"start", "luma", false, [](Fixture& f) { f.config.startFails = true; }, "Kamera gagal dimulai."},
        {"format lock", "efficient", false, [](Fixture& f) { f.device->failingLocks = {1}; },
         "Perangkat tidak dapat dikunci."},
        {"exposure unsupported", "efficient", true, [](Fixture& f) { f.device->supportsLocked = false; },
         "Exposure lock tidak didukung kamera ini."},
        {"exposure unsupported, held", "held", true, [](Fixture& f) { f.device->supportsLocked = false; },
         "Exposure lock tidak didukung kamera ini."},
        {"exposure lock", "luma", true, [](Fixture& f) { f.device->failingLocks = {2}; },
         "Perangkat tidak dapat dikunci."},
        {"no connection", "efficient", false, [](Fixture& f) { f.config.hasConnection = false; },
         "Koneksi kamera tidak mendukung pembatasan frame rate."},
        {"connection cannot limit", "held", true, [](Fixture& f) { f.config.connectionLimitsMin = false; },
         "Koneksi kamera tidak mendukung pembatasan frame rate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.mode);
        Fixture fixture;
        c.arrange(fixture);
        Collector collector;
        FakeSession session(fixture.config);
        CameraSetup setup(session, collector);
        EXPECT_EQ(captureErrors([&] { setup.configure(fixture.device, c.mode, 0, c.lockExposure); }),
                  c.error);
        EXPECT_EQ(session.openConfigurations, 0);

        std::FILE* err = std::tmpfile();
        setup.deferredRestore(err);
        EXPECT_EQ(test::readAll(err), "");
        std::fclose(err);
        EXPECT_FALSE(session.isRunning());
        fixture.expectAsFound();
    }
    // The same camera works in the mode that reads BGRA.
    Fixture fixture;
    fixture.config.videoPixelFormats = {camera::pixelFormatBGRA};
    Collector collector;
    FakeSession session(fixture.config);
    CameraSetup setup(session, collector);
    EXPECT_NO_THROW(setup.configure(fixture.device, "reference", 0, false));
    setup.deferredRestore();
}

TEST(CameraSetupTest, AFailedRestoreLockIsReportedOnStandardErrorOnly) {
    Fixture fixture;
    Collector collector;
    FakeSession session(fixture.config);
    CameraSetup setup(session, collector);
    setup.configure(fixture.device, "efficient", 0, true);
    fixture.device->failLocksFrom = fixture.device->lockAttempts + 1;

    EXPECT_EQ(captureErrors([&] { setup.restoreCamera(); }), "Perangkat tidak dapat dikunci.");
    std::FILE* err = std::tmpfile();
    setup.deferredRestore(err);
    EXPECT_EQ(test::readAll(err), "Gagal memulihkan konfigurasi kamera: Perangkat tidak dapat dikunci.\n");
    std::fclose(err);
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(fixture.device->active.id, "vga"); // the lock never came, so nothing could change

    // Once the lock can be had again the snapshot is still there to put back.
    fixture.device->failLocksFrom = 0;
    setup.restoreCamera();
    fixture.expectAsFound();
}

TEST(CameraSetupTest, AnExposureChangeAloneIsStillPutBack) {
    Fixture fixture;
    // Already at its smallest, slowest setting: only the exposure changes.
    fixture.device->deviceFormats = {deviceFormat("vga", 640, 480, {fpsRange(1, 30)})};
    fixture.device->active = fixture.device->deviceFormats[0];
    fixture.device->minDuration = fixture.device->maxDuration = MediaTime{1000, 1000};
    Collector collector;
    FakeSession session(fixture.config);
    CameraSetup setup(session, collector);
    setup.configure(fixture.device, "efficient", 0, true);
    EXPECT_EQ(fixture.device->exposure, ExposureMode::Locked);
    setup.restoreCamera();
    EXPECT_EQ(fixture.device->exposure, ExposureMode::ContinuousAuto);
    EXPECT_EQ(fixture.device->changes.back(), "exposure continuous");
}

TEST(CameraSetupTest, NothingToRestoreBeforeTheSnapshot) {
    Fixture fixture;
    fixture.config.canUseLowPreset = false;
    Collector collector;
    FakeSession session(fixture.config);
    CameraSetup setup(session, collector);
    EXPECT_THROW(setup.configure(fixture.device, "luma", 0, false), Error);
    setup.restoreCamera();
    setup.deferredRestore();
    EXPECT_EQ(fixture.device->lockAttempts, 0);
    EXPECT_TRUE(fixture.device->changes.empty());
}

} // namespace
} // namespace lightwren

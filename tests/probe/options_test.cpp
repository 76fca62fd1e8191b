#include "platform/error.h"
#include "probe/options.h"

#include <clocale>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using Args = std::vector<std::string>;

std::string refusal(const Args& arguments) {
    try {
        Options::parse(arguments);
    } catch (const Error& error) {
        return error.message();
    }
    return "<accepted>";
}

TEST(OptionsTest, InspectAloneTakesEveryDefault) {
    const Options options = Options::parse({"inspect"});
    EXPECT_EQ(options.command, "inspect");
    EXPECT_EQ(options.seconds, 30.0);
    EXPECT_EQ(options.intervalSeconds, 30.0);
    EXPECT_EQ(options.captureMode, "efficient");
    EXPECT_EQ(options.warmupSeconds, 3.0);
    EXPECT_FALSE(options.lockExposure);
    EXPECT_FALSE(options.camera);
    EXPECT_FALSE(options.cameraID);
    EXPECT_FALSE(options.output);
}

TEST(OptionsTest, EveryOptionIsStored) {
    const Options options =
        Options::parse({"sample", "--camera", "Desk Camera", "--seconds", "12.5", "--output", "/tmp/r.json",
                        "--interval", "20", "--capture-mode", "held", "--lock-exposure"});
    EXPECT_EQ(options.command, "sample");
    EXPECT_EQ(options.camera, "Desk Camera");
    EXPECT_EQ(options.seconds, 12.5);
    EXPECT_EQ(options.output, "/tmp/r.json");
    EXPECT_EQ(options.intervalSeconds, 20.0);
    EXPECT_EQ(options.captureMode, "held");
    EXPECT_TRUE(options.lockExposure);
    EXPECT_EQ(options.warmupSeconds, 3.0);
}

struct RefusalCase {
    Args arguments;
    std::string message;
};

class OptionsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OptionsRefusalTest, GivesTheFirstProblemsMessage) {
    EXPECT_EQ(refusal(GetParam().arguments), GetParam().message);
}

const std::string useCommands = "Gunakan inspect, baseline, sample, authorize, atau worker.";
const std::string duration = "Durasi harus 5–300 detik.";
const std::string interval = "Interval harus 15–120 detik.";
const std::string chooseCamera = "Pilih kamera secara eksplisit dengan --camera NAMA.";
const std::string nameOrId = "Pilih kamera dengan nama atau ID, bukan keduanya.";
const std::string burstNeedsName = "Camera ID tersedia untuk capture tunggal dan pekerja UI.";
const std::string exposureHint = "Exposure hint harus 1–100000 (satuan 100 µs).";
const std::string burstDuration = "Durasi burst harus minimal sepanjang interval sampling.";

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsRefusalTest,
    ::testing::Values(
        RefusalCase{{}, useCommands}, RefusalCase{{"Inspect"}, useCommands},
        RefusalCase{{"--camera", "x"}, useCommands}, RefusalCase{{"--ui-smoke"}, useCommands},
        RefusalCase{{"sample"}, chooseCamera}, RefusalCase{{"authorize"}, chooseCamera},
        RefusalCase{{"worker"}, chooseCamera}, RefusalCase{{"baseline", "--seconds", "4.99"}, duration},
        RefusalCase{{"baseline", "--seconds", "300.5"}, duration},
        RefusalCase{{"baseline", "--seconds", ""}, duration},
        RefusalCase{{"baseline", "--seconds", "ten"}, duration},
        RefusalCase{{"baseline", "--seconds", "inf"}, duration},
        RefusalCase{{"baseline", "--seconds", "nan"}, duration},
        RefusalCase{{"baseline", "--seconds", " 10"}, duration},
        RefusalCase{{"baseline", "--seconds", "10 "}, duration},
        RefusalCase{{"baseline", "--seconds", "10,5"}, duration},
        RefusalCase{{"baseline", "--seconds", "1e999"}, duration},
        RefusalCase{{"baseline", "--interval", "14.9"}, interval},
        RefusalCase{{"baseline", "--interval", "120.01"}, interval},
        RefusalCase{{"baseline", "--capture-mode", "Burst"},
                    "Capture mode harus reference, luma, efficient, held, burst, photo, atau worker-burst."},
        RefusalCase{{"inspect", "--camera"}, "Nilai --camera belum diisi."},
        RefusalCase{{"inspect", "stray"}, "Nilai stray belum diisi."},
        RefusalCase{{"inspect", "--ui-smoke"}, "Nilai --ui-smoke belum diisi."},
        RefusalCase{{"inspect", "stray", "word"}, "Opsi tidak dikenal: stray"},
        RefusalCase{{"inspect", "--camera", "a", "--camera-id", "b"}, nameOrId},
        RefusalCase{{"sample", "--camera-id", "b", "--camera", "a"}, nameOrId},
        RefusalCase{{"sample", "--camera-id", "b", "--capture-mode", "burst"}, burstNeedsName},
        RefusalCase{{"sample", "--camera-id", "b", "--capture-mode", "worker-burst"}, burstNeedsName},
        RefusalCase{{"worker", "--camera-id", "b", "--capture-mode", "burst"}, burstNeedsName},
        RefusalCase{{"sample", "--camera", "a", "--capture-mode", "burst", "--seconds", "20"}, burstDuration},
        RefusalCase{{"worker", "--camera-id", "b", "--exposure-hint", "0.5"}, exposureHint},
        RefusalCase{{"worker", "--camera-id", "b", "--exposure-hint", "100001"}, exposureHint},
        RefusalCase{{"worker", "--camera-id", "b", "--exposure-hint", "nan"}, exposureHint},
        RefusalCase{{"sample", "--camera", "a", "--exposure-hint", "250"},
                    "Exposure hint hanya untuk worker."},
        // The first problem wins: a bad number before a missing camera.
        RefusalCase{{"sample", "--seconds", "1"}, duration},
        RefusalCase{{"sample", "--seconds", "1", "--bogus", "x"}, duration}));

TEST(OptionsTest, BoundsAreInclusive) {
    EXPECT_EQ(Options::parse({"baseline", "--seconds", "5"}).seconds, 5.0);
    EXPECT_EQ(Options::parse({"baseline", "--seconds", "300"}).seconds, 300.0);
    EXPECT_EQ(Options::parse({"baseline", "--seconds", "3e2"}).seconds, 300.0);
    EXPECT_EQ(Options::parse({"baseline", "--interval", "15"}).intervalSeconds, 15.0);
    EXPECT_EQ(Options::parse({"baseline", "--interval", "120"}).intervalSeconds, 120.0);
}

TEST(OptionsTest, NumbersUseThePointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    EXPECT_EQ(Options::parse({"baseline", "--seconds", "7.5"}).seconds, 7.5);
    EXPECT_EQ(refusal({"baseline", "--seconds", "7,5"}), duration);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(OptionsTest, BurstNeedsSecondsAtLeastTheInterval) {
    EXPECT_NO_THROW(Options::parse({"sample", "--camera", "a", "--capture-mode", "burst"}));
    EXPECT_NO_THROW(Options::parse(
        {"sample", "--camera", "a", "--capture-mode", "burst", "--seconds", "20", "--interval", "15"}));
    // Only sample runs bursts; baseline keeps the mode without the cross-check.
    EXPECT_NO_THROW(Options::parse({"baseline", "--capture-mode", "burst", "--seconds", "20"}));
}

TEST(OptionsTest, WorkerBecomesAShortEfficientSample) {
    const Options options =
        Options::parse({"worker", "--camera-id", "desk-1", "--capture-mode", "photo", "--seconds", "60",
                        "--lock-exposure", "--interval", "20", "--output", "w.json"});
    EXPECT_EQ(options.command, "sample");
    EXPECT_EQ(options.seconds, 1.2);
    EXPECT_EQ(options.captureMode, "efficient");
    EXPECT_EQ(options.warmupSeconds, 1.0);
    EXPECT_EQ(options.cameraID, "desk-1");
    EXPECT_TRUE(options.lockExposure);
    EXPECT_EQ(options.intervalSeconds, 20.0);
    EXPECT_EQ(options.output, "w.json");
}

TEST(OptionsTest, AWorkerRangesItsExposureUnlessItLocksIt) {
    const Options plain = Options::parse({"worker", "--camera-id", "desk-1", "--exposure-hint", "250"});
    EXPECT_TRUE(plain.rangeExposure);
    EXPECT_TRUE(plain.quickWithHint);
    EXPECT_EQ(plain.exposureHint, 250.0);
    const Options locked = Options::parse({"worker", "--camera-id", "desk-1", "--lock-exposure"});
    EXPECT_FALSE(locked.rangeExposure);
    EXPECT_FALSE(locked.quickWithHint) << "a locked worker measures its whole window";
    EXPECT_FALSE(Options::parse({"sample", "--camera-id", "desk-1"}).rangeExposure)
        << "the probe's own meaning";
}

TEST(OptionsTest, AValueThatLooksLikeAnOptionIsAValue) {
    const Options options = Options::parse({"inspect", "--camera", "--lock-exposure"});
    EXPECT_EQ(options.camera, "--lock-exposure");
    EXPECT_FALSE(options.lockExposure);
}

TEST(OptionsTest, TheLastOfARepeatedOptionWins) {
    const Options options =
        Options::parse({"baseline", "--seconds", "10", "--seconds", "20", "--capture-mode", "luma"});
    EXPECT_EQ(options.seconds, 20.0);
    EXPECT_EQ(options.captureMode, "luma");
}

} // namespace
} // namespace lightwren

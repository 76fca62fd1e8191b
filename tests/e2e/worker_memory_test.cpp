// A worker's peak memory is its own, however large the program that started it.

#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace lightwren {
namespace {

TEST(WorkerMemoryTest, AWorkerStartedByALargeParentReportsItsOwnSmallPeak) {
    // Resident in this process before the child is forked, as the application's memory is.
    constexpr std::size_t parentBytes = 256u << 20;
    const auto ballast = std::make_unique<char[]>(parentBytes);
    std::memset(ballast.get(), 1, parentBytes);

    test::TempDir dir;
    dir.write("cameras.json", R"({"cameras": [{"id": "d", "name": "Desk Camera", "scene": 0.4,
        "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})");
    const auto result = test::runLightwren({"worker", "--camera-id", "d"},
                                           {{"LIGHTWREN_CAMERAS", dir.file("cameras.json").string()}});
    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    const Json report = Json::parse(result.out);
    const double peak = report.at("processPeakRSSMiB").get<double>();
    EXPECT_GT(peak, 0.0);
    // A few MiB in practice; far below the parent's 256 either way.
    EXPECT_LT(peak, 64.0);
    EXPECT_EQ(ballast[parentBytes - 1], 1);
}

} // namespace
} // namespace lightwren

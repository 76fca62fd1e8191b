// Requests that outlive their limit, and slow monitors, through the helper on emulated buses; each case
// takes seconds.
#include "display/display_control.h"
#include "display_fixture.h"
#include "platform/error.h"

#include <gtest/gtest.h>
#include <memory>

namespace lightwren {
namespace {

using test::ScopedEnvironment;

// Expected when the bridge itself cuts the tool off. Where the tool explains its failure, the
// bridge passes on that reason instead.
constexpr const char* incompleteMessage = "The monitor did not complete the brightness command.";
const DisplayChoice left{test::deskLeftId, "DELL U2723QE"};

class SlowDesk : public testing::Test {
protected:
    SlowDesk() {
        monitors.add(7, 30, 100);
        for (const auto& [name, value] : monitors.environment()) {
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
        environment_.push_back(
            std::make_unique<ScopedEnvironment>("LIGHTWREN_BRIGHTNESS_TOOL", LIGHTWREN_DDC_EXECUTABLE));
        test::restartThisProcessHelper();
    }

    static std::string errorOf(std::optional<double> set, double limit) {
        try {
            DisplayControl::brightnessWithin(left, set, limit);
        } catch (const Error& error) {
            return error.message();
        }
        return "no error";
    }

    test::DeskMonitors monitors;

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

TEST_F(SlowDesk, ARequestThatOutlivesItsLimitFailsAndTheMonitorIsStillServed) {
    ASSERT_EQ(DisplayControl::brightness(left, std::nullopt), 0.3);
    monitors.misbehave(7, "lagging"); // 1.5 s a transfer
    EXPECT_EQ(errorOf(std::nullopt, 1.0), incompleteMessage);
    monitors.misbehave(7, "");
    // The late answer is not taken for this one's.
    EXPECT_EQ(DisplayControl::brightness(left, 0.5), 0.5);
    EXPECT_EQ(DisplayControl::brightness(left, std::nullopt), 0.5);
    EXPECT_EQ(monitors.state(7), std::pair(50, 100));
}

TEST_F(SlowDesk, ASlowMonitorsSetLandsAndCountsAsDone) {
    monitors.misbehave(7, "standby");                      // 1 s a transfer, as a monitor just out of standby
    EXPECT_EQ(DisplayControl::brightness(left, 0.5), 0.5); // its scale read once, then the write
    EXPECT_EQ(DisplayControl::brightness(left, 0.6), 0.6);
    EXPECT_EQ(monitors.state(7), std::pair(60, 100));
    EXPECT_EQ(monitors.refused(7), 0);
}

} // namespace
} // namespace lightwren

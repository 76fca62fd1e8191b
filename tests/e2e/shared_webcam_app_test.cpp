// The whole application in a session on the emulated webcam and two monitors on emulated I2C buses
// (libddcutil behind lightwren-ddc serve), watched from outside through its session trace and the
// monitors' state: a call mid-session, the camera unplugged and back, steady light read less often,
// lamps flickering at 100 Hz and a covered lens.

#include "display/display_fixture.h"
#include "platform/json_text.h"
#include "support/emulated_buses.h"
#include "support/emulated_webcams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace lightwren::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* inUse = "Your webcam is in use by another app — waiting";
constexpr const char* notConnected = "Your webcam is not connected — waiting for it";
constexpr const char* covered = "The camera sees nothing — is it covered?";
constexpr int left = 3;
constexpr int right = 4;
// A reading every 5 s (the shortest interval offered) takes about 3 s; this leaves room for a loaded
// machine without waiting on anything that does not come.
constexpr milliseconds eventLimit{60000};

std::vector<EmulatedMonitor> twoMonitors() {
    EmulatedMonitor one;
    one.bus = left;
    one.edid = edidBytes("dell-a");
    one.brightness = 70;
    EmulatedMonitor two;
    two.bus = right;
    two.connector = "card0-HDMI-A-1";
    two.edid = edidBytes("dell-b");
    two.brightness = 45;
    return {one, two};
}

nlohmann::json roomWebcam(double lux, double flickerHz = 0) {
    nlohmann::json camera{{"node", 0},
                          {"kind", "sensor"},
                          {"card", "Room Webcam"},
                          {"byId", "usb-Emulated_Room_Webcam-video-index0"},
                          {"lux", lux},
                          {"powerLineFrequency", 2}};
    if (flickerHz > 0) {
        camera["flickerHz"] = flickerHz;
        camera["flickerDepth"] = 1.0;
    }
    return nlohmann::json::array({camera, {{"node", 1}, {"kind", "metadata"}}});
}

struct Levels {
    int left = 0;
    int right = 0;
    bool operator==(const Levels&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Levels& levels) {
    return out << levels.left << "/" << levels.right;
}

// The application on the desk, in a session it starts itself, at the 5 s interval, 50 Hz mains.
class Desk {
public:
    explicit Desk(nlohmann::json cameras) : webcams(std::move(cameras)) {
        fs::create_directories(home.file("config/lightwren"));
        home.write("config/lightwren/lightwren.ini", "[General]\nmainsFrequency=50\n");
    }
    ~Desk() {
        if (application) {
            application->signal(SIGTERM);
            application->waitFor(milliseconds(30000));
        }
    }

    void start() {
        Environment environment = webcams.environment(buses.environment());
        environment["LIGHTWREN_CAMERAS"] = std::nullopt;
        environment["LIGHTWREN_BRIGHTNESS_TOOL"] = std::nullopt;
        environment["LIGHTWREN_START_SESSION"] = "1";
        environment["LIGHTWREN_SESSION_TRACE"] = home.file("trace.jsonl").string();
        environment["XDG_CONFIG_HOME"] = home.file("config").string();
        environment["XDG_STATE_HOME"] = home.file("state").string();
        environment["XDG_RUNTIME_DIR"] = runtimeDirectory(home).string();
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + home.file("no-bus").string();
        environment["QT_QPA_PLATFORM"] = "offscreen";
        application =
            std::make_unique<StartedProgram>(LIGHTWREN_EXECUTABLE, std::vector<std::string>{}, environment);
    }

    std::vector<Json> trace() const {
        std::vector<Json> events;
        std::istringstream lines(readFile(home.file("trace.jsonl")));
        for (std::string line; std::getline(lines, line);) {
            const Json event = Json::parse(line, nullptr, false);
            if (!event.is_discarded()) {
                events.push_back(event);
            }
        }
        return events;
    }
    std::vector<Json> events(const std::string& kind) const {
        std::vector<Json> found;
        for (const auto& event : trace()) {
            if (event["event"] == kind) {
                found.push_back(event);
            }
        }
        return found;
    }
    std::size_t count(const std::string& kind) const { return events(kind).size(); }
    std::size_t readings() const { return count("reading"); }
    // Tries to read the camera that have ended, good or not.
    std::size_t attempts() const {
        std::size_t ended = 0;
        for (const auto& event : events("capturing")) {
            ended += event["on"] == false;
        }
        return ended;
    }
    std::size_t starts() const { return count("capturing") - attempts(); }
    // Whether the header's status ever said `text`.
    bool statusSaid(const std::string& text) const {
        const auto said = events("status");
        return std::any_of(said.begin(), said.end(),
                           [&](const Json& event) { return event["text"] == text; });
    }
    std::string notice() const {
        const auto notices = events("notice");
        return notices.empty() ? std::string() : notices.back()["text"].get<std::string>();
    }
    bool waitForAttempts(std::size_t total) const {
        return waitUntil([&] { return attempts() >= total; }, eventLimit);
    }
    bool waitForReadings(std::size_t total) const {
        return waitUntil([&] { return readings() >= total; }, eventLimit);
    }
    bool waitForNotice(const std::string& text) const {
        return waitUntil([&] { return notice() == text; }, eventLimit);
    }
    // Monitor control follows a reading at once; before the next try it has settled.
    bool waitUntilResting() const {
        return waitUntil(
            [&] {
                const auto changes = events("capturing");
                return !changes.empty() && changes.back()["on"] == false;
            },
            eventLimit);
    }

    Levels levels() const { return {buses.brightness(left), buses.brightness(right)}; }

    std::string describe() const {
        return "trace:\n" + readFile(home.file("trace.jsonl")) + "stderr:\n" + application->errorOutput();
    }

    TempDir home;
    EmulatedBuses buses{twoMonitors()};
    EmulatedWebcams webcams;
    std::unique_ptr<StartedProgram> application;
};

TEST(SharedWebcamSession, ACallMidSessionLeavesTheMonitorsAloneAndReadingsResumeWhenItEnds) {
    if (EmulatedWebcams::ffmpeg().empty()) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    }
    Desk desk(roomWebcam(300));
    desk.start();
    ASSERT_TRUE(desk.waitForReadings(1)) << desk.describe();
    ASSERT_TRUE(desk.waitUntilResting()) << desk.describe();
    const Levels before = desk.levels();

    // The call starts between two readings and streams until it is hung up.
    // ffmpeg sets the camera up at once: started as a reading begins, it finds it busy, and the person
    // calling tries again.
    std::unique_ptr<StartedProgram> call;
    for (int attempt = 0; attempt < 3 && !desk.webcams.held(0); ++attempt) {
        call = std::make_unique<StartedProgram>(
            EmulatedWebcams::ffmpeg(),
            std::vector<std::string>{"-hide_banner", "-nostdin", "-f", "v4l2", "-input_format", "yuyv422",
                                     "-video_size", "640x480", "-i", "/dev/video0", "-f", "null", "-"},
            desk.webcams.environment());
        waitUntil([&] { return desk.webcams.held(0) || call->waitFor(milliseconds(0)).has_value(); },
                  eventLimit);
    }
    ASSERT_TRUE(desk.webcams.held(0)) << call->errorOutput();
    // The room changes meanwhile: a reading that got through would move the monitors.
    desk.webcams.setLight(0, 3000);
    const std::size_t readingsBefore = desk.readings();
    ASSERT_TRUE(desk.waitForNotice(inUse)) << desk.describe();
    const std::size_t tries = desk.attempts();
    ASSERT_TRUE(desk.waitForAttempts(tries + 1)) << desk.describe();
    EXPECT_EQ(desk.readings(), readingsBefore);
    EXPECT_EQ(desk.levels(), before);
    EXPECT_TRUE(desk.statusSaid(inUse));
    EXPECT_TRUE(desk.application->waitFor(milliseconds(0)) == std::nullopt) << "the session goes on";
    EXPECT_TRUE(desk.webcams.held(0)) << "the call keeps the camera: " << call->errorOutput();

    call->signal(SIGINT);
    ASSERT_TRUE(call->waitFor(eventLimit).has_value());
    ASSERT_TRUE(desk.waitForReadings(readingsBefore + 1)) << desk.describe();
    EXPECT_EQ(desk.notice(), "");
    ASSERT_TRUE(waitUntil([&] { return desk.levels().left > before.left; }, eventLimit)) << desk.describe();
}

TEST(SharedWebcamSession, ACameraUnpluggedMidSessionIsWaitedForAndReadingsResumeWhenItIsBack) {
    Desk desk(roomWebcam(300));
    desk.start();
    ASSERT_TRUE(desk.waitForReadings(1)) << desk.describe();
    ASSERT_TRUE(desk.waitUntilResting()) << desk.describe();
    const Levels before = desk.levels();

    desk.webcams.unplug(0);
    desk.webcams.setLight(0, 3000);
    const std::size_t readingsBefore = desk.readings();
    ASSERT_TRUE(desk.waitForNotice(notConnected)) << desk.describe();
    const std::size_t tries = desk.attempts();
    ASSERT_TRUE(desk.waitForAttempts(tries + 1)) << desk.describe();
    EXPECT_EQ(desk.readings(), readingsBefore);
    EXPECT_EQ(desk.levels(), before);
    EXPECT_TRUE(desk.statusSaid(notConnected));

    desk.webcams.replug(0);
    ASSERT_TRUE(desk.waitForReadings(readingsBefore + 1)) << desk.describe();
    EXPECT_EQ(desk.notice(), "");
    ASSERT_TRUE(waitUntil([&] { return desk.levels().left > before.left; }, eventLimit)) << desk.describe();
}

// The rest the session plans after each reading: when the next is due, from when that reading began.
std::vector<double> plannedRests(const std::vector<Json>& trace) {
    std::vector<double> rests;
    double began = 0;
    for (const auto& event : trace) {
        if (event["event"] == "capturing" && event["on"] == true) {
            began = event["at"].get<double>();
        } else if (event["event"] == "next" && began > 0) {
            rests.push_back(event["due"].get<double>() - began);
            began = 0;
        }
    }
    return rests;
}

TEST(SharedWebcamSession, SteadyLightDoublesTheRestAfterThreeReadingsAndAChangeBringsItBack) {
    Desk desk(roomWebcam(300));
    desk.start();
    ASSERT_TRUE(waitUntil([&] { return plannedRests(desk.trace()).size() >= 3; }, eventLimit))
        << desk.describe();
    auto rests = plannedRests(desk.trace());
    EXPECT_NEAR(rests[0], 5, 0.5);
    EXPECT_NEAR(rests[1], 5, 0.5);
    EXPECT_NEAR(rests[2], 10, 0.5) << "three steady readings";

    desk.webcams.setLight(0, 1500);
    ASSERT_TRUE(waitUntil([&] { return plannedRests(desk.trace()).size() >= 4; }, eventLimit))
        << desk.describe();
    rests = plannedRests(desk.trace());
    EXPECT_NEAR(rests[3], 5, 0.5) << "the light changed";
}

// Full-depth flicker, as PWM-dimmed LED lamps give, in a dim and a bright room.
class FlickeringLamps : public testing::TestWithParam<double> {};

TEST_P(FlickeringLamps, ReadingsAgreeWithinThreePercentAndTheMonitorsAreLeftAlone) {
    Desk desk(roomWebcam(GetParam(), 100));
    desk.start();
    // The level the monitors hold as each try after the first reading begins.
    std::vector<Levels> held;
    std::size_t seen = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::size_t starts = desk.starts();
            if (starts > seen && desk.readings() >= 1) {
                held.push_back(desk.levels());
            }
            seen = starts;
            return desk.readings() >= 5;
        },
        milliseconds(5 * eventLimit)))
        << desk.describe();
    double low = 1e9;
    double high = 0;
    for (const auto& reading : desk.events("reading")) {
        low = std::min(low, reading["luma"].get<double>());
        high = std::max(high, reading["luma"].get<double>());
    }
    EXPECT_LE((high - low) / low, 0.03) << desk.describe();
    ASSERT_GE(held.size(), 3u);
    for (std::size_t i = 1; i < held.size(); ++i) {
        EXPECT_EQ(held[i], held[0]) << "before try " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, FlickeringLamps, testing::Values(300.0, 2000.0),
                         [](const testing::TestParamInfo<double>& room) {
                             return std::to_string(static_cast<int>(room.param)) + "Lux";
                         });

TEST(SharedWebcamSession, ACoveredLensIsSaidAndChangesNoMonitorUntilItSeesAgain) {
    Desk desk(roomWebcam(0));
    desk.start();
    ASSERT_TRUE(desk.waitForNotice(covered)) << desk.describe();
    const std::size_t tries = desk.attempts();
    ASSERT_TRUE(desk.waitForAttempts(tries + 1)) << desk.describe();
    EXPECT_EQ(desk.notice(), covered);
    EXPECT_TRUE(desk.statusSaid(covered));
    EXPECT_EQ(desk.readings(), 0u);
    EXPECT_EQ(desk.levels(), (Levels{70, 45}));

    // Uncovered, it reads again; the session's first reading is where the monitors start from.
    desk.webcams.setLight(0, 300);
    ASSERT_TRUE(desk.waitForReadings(1)) << desk.describe();
    EXPECT_EQ(desk.notice(), "");
    EXPECT_EQ(desk.levels(), (Levels{70, 45}));
}

} // namespace
} // namespace lightwren::test

// The emulated I2C buses speak DDC/CI as monitors do: the real ddcutil and libddcutil read and write
// them, and each kind of monitor fails them the way it fails on a desk.
#include "display/drm_connectors.h"
#include "display_fixture.h"
#include "support/emulated_buses.h"
#include "support/run_program.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace lightwren::test {
namespace {

EmulatedMonitor monitor(const std::function<void(EmulatedMonitor&)>& change = {}) {
    EmulatedMonitor result;
    result.edid = edidBytes("dell-a");
    if (change) {
        change(result);
    }
    return result;
}

ProgramResult ddcutil(const EmulatedBuses& buses, const std::vector<std::string>& arguments) {
    return runProgram("/usr/bin/ddcutil", arguments, buses.environment());
}

struct DdcutilCase {
    std::string name;
    std::function<void(EmulatedMonitor&)> kind;
    std::vector<std::string> arguments;
    bool succeeds;
    std::string said; // on stdout
    int brightnessAfter;
};

void PrintTo(const DdcutilCase& c, std::ostream* out) {
    *out << c.name;
}

class DdcutilOnEmulatedBus : public ::testing::TestWithParam<DdcutilCase> {};

TEST_P(DdcutilOnEmulatedBus, AnswersAsThatMonitorWould) {
    const auto& behaviour = GetParam();
    const EmulatedBuses buses({monitor(behaviour.kind)});
    const auto result = ddcutil(buses, behaviour.arguments);
    EXPECT_EQ(result.exitStatus == 0, behaviour.succeeds) << result.out << result.err;
    EXPECT_NE(result.out.find(behaviour.said), std::string::npos) << result.out << result.err;
    EXPECT_EQ(buses.brightness(3), behaviour.brightnessAfter);
}

const std::vector<std::string> readBrightness{"--bus", "3", "--terse", "getvcp", "10"};
const std::vector<std::string> writeBrightness{"--bus", "3", "--noverify", "setvcp", "10", "33"};

INSTANTIATE_TEST_SUITE_P(
    Monitors, DdcutilOnEmulatedBus,
    ::testing::Values(DdcutilCase{"NormalRead", {}, readBrightness, true, "VCP 10 C 70 100", 70},
                      DdcutilCase{"NormalWrite", {}, {"--bus", "3", "setvcp", "10", "33"}, true, "", 33},
                      DdcutilCase{"WideRange",
                                  [](EmulatedMonitor& m) {
                                      m.maximum = 255;
                                      m.brightness = 200;
                                  },
                                  readBrightness, true, "VCP 10 C 200 255", 200},
                      DdcutilCase{"CoarseTakesItsNearestStep", [](EmulatedMonitor& m) { m.steps = 10; },
                                  writeBrightness, true, "", 30},
                      // A reply not ready within ddcutil's wait is a null message, however often it asks; a
                      // longer wait gets it.
                      DdcutilCase{"SlowAtTheUsualWait", [](EmulatedMonitor& m) { m.replyMs = 120; },
                                  readBrightness, false, "", 70},
                      DdcutilCase{"SlowGivenTime",
                                  [](EmulatedMonitor& m) { m.replyMs = 120; },
                                  {"--bus", "3", "--sleep-multiplier", "3", "--terse", "getvcp", "10"},
                                  true,
                                  "VCP 10 C 70 100",
                                  70},
                      // A monitor stretching the clock is slow, not silent.
                      DdcutilCase{"SlowTransfers", [](EmulatedMonitor& m) { m.transferMs = 150; },
                                  readBrightness, true, "VCP 10 C 70 100", 70},
                      // Some picture modes lock the brightness: the write is taken, the level stays.
                      DdcutilCase{"KeepsItsLevel", [](EmulatedMonitor& m) { m.keepsLevel = true; },
                                  writeBrightness, true, "", 70},
                      DdcutilCase{"StandbyNaksAllButItsEdid", [](EmulatedMonitor& m) { m.asleep = true; },
                                  writeBrightness, false, "", 70},
                      DdcutilCase{"StandbyStillShowsItsEdid",
                                  [](EmulatedMonitor& m) { m.asleep = true; },
                                  {"detect"},
                                  true,
                                  "/dev/i2c-3",
                                  70},
                      // ddcutil 1.4 never retries ENXIO, and every process is a first request.
                      DdcutilCase{"RefusedOnce", [](EmulatedMonitor& m) { m.refusedOnce = true; },
                                  readBrightness, false, "", 70},
                      DdcutilCase{"DdcCiOff", [](EmulatedMonitor& m) { m.ddc = false; }, readBrightness,
                                  false, "", 70},
                      DdcutilCase{"DamagedEdid", [](EmulatedMonitor& m) { m.edid.back() ^= 0x5A; },
                                  readBrightness, false, "No monitor detected", 70},
                      DdcutilCase{"TruncatedEdid", [](EmulatedMonitor& m) { m.edid.resize(100); },
                                  readBrightness, false, "No monitor detected", 70},
                      DdcutilCase{"NoEdid", [](EmulatedMonitor& m) { m.edid.clear(); }, readBrightness, false,
                                  "No monitor detected", 70}),
    [](const auto& info) { return info.param.name; });

TEST(EmulatedBus, CountsEveryRequestDdcutilMakes) {
    const EmulatedBuses buses({monitor()});
    ASSERT_EQ(ddcutil(buses, readBrightness).exitStatus, 0);
    // Its two start-up questions (features 0x00 and 0xDF), then the one asked.
    EXPECT_EQ(buses.transactions(3), 3);
    EXPECT_EQ(buses.refused(3), 0);
}

TEST(EmulatedBus, RefusesARequestThatComesSoonerThanTheMonitorsGap) {
    // A monitor that needs more rest than ddcutil gives it between its questions.
    const EmulatedBuses buses({monitor([](EmulatedMonitor& m) { m.gapMs = 200; })});
    EXPECT_NE(ddcutil(buses, readBrightness).exitStatus, 0);
    EXPECT_GE(buses.refused(3), 1);
}

TEST(EmulatedBus, WakesWhenTold) {
    const EmulatedBuses buses({monitor([](EmulatedMonitor& m) { m.asleep = true; })});
    EXPECT_NE(ddcutil(buses, readBrightness).exitStatus, 0);
    buses.setAsleep(3, false);
    EXPECT_NE(ddcutil(buses, readBrightness).out.find("VCP 10 C 70 100"), std::string::npos);
}

TEST(EmulatedBus, BehavesAsToldWhileProgramsRunAndClosesItsNodeToThisUser) {
    EmulatedBuses buses;
    buses.add(monitor());
    buses.behave(3, R"({"keepsLevel": true})");
    ASSERT_EQ(ddcutil(buses, writeBrightness).exitStatus, 0);
    EXPECT_EQ(buses.brightness(3), 70);
    buses.behave(3, "{}");
    ASSERT_EQ(ddcutil(buses, writeBrightness).exitStatus, 0);
    EXPECT_EQ(buses.brightness(3), 33);
    buses.denyAccess(3, true);
    const auto denied = ddcutil(buses, readBrightness);
    EXPECT_NE(denied.exitStatus, 0);
    EXPECT_NE((denied.out + denied.err).find("EACCES"), std::string::npos) << denied.out << denied.err;
    buses.denyAccess(3, false);
    EXPECT_NE(ddcutil(buses, readBrightness).out.find("VCP 10 C 33 100"), std::string::npos);
}

TEST(EmulatedBus, LibddcutilReadsAndWritesItsMonitors) {
    EmulatedMonitor second = monitor();
    second.bus = 6;
    second.connector = "card0-HDMI-A-1";
    second.edid = edidBytes("dell-b");
    second.brightness = 20;
    const EmulatedBuses buses({monitor(), second});
    const auto write = runProgram(LIBDDCUTIL_CLIENT, {"6", "45"}, buses.environment());
    EXPECT_EQ(write.out, "45 100\n") << write.err;
    EXPECT_EQ(buses.brightness(6), 45);
    EXPECT_EQ(buses.brightness(3), 70);
    const auto read = runProgram(LIBDDCUTIL_CLIENT, {"3"}, buses.environment());
    EXPECT_EQ(read.out, "70 100\n") << read.err;
}

// Why the back end speaks DDC/CI itself to such a monitor: libddcutil 1.4 passes over its bus.
TEST(EmulatedBus, LibddcutilDoesNotOpenAMonitorWhoseEdidIsDamaged) {
    for (const auto& damage : std::vector<std::function<void(EmulatedMonitor&)>>{
             [](EmulatedMonitor& m) { m.edid.back() ^= 0x5A; },
             [](EmulatedMonitor& m) { m.edid.resize(100); }, [](EmulatedMonitor& m) { m.edid.clear(); }}) {
        const EmulatedBuses buses({monitor(damage)});
        // The library may add notes of its own after ours.
        const auto result = runProgram(LIBDDCUTIL_CLIENT, {"3"}, buses.environment());
        EXPECT_TRUE(result.out.starts_with("find: DDCRC_INVALID_DISPLAY\n"))
            << result.out << result.err << result.exitStatus;
    }
}

TEST(EmulatedBus, LibddcutilNeedsALongerWaitForASlowMonitor) {
    const EmulatedBuses buses({monitor([](EmulatedMonitor& m) { m.replyMs = 120; })});
    EXPECT_EQ(runProgram(LIBDDCUTIL_CLIENT, {"3"}, buses.environment()).out,
              "get: DDCRC_ALL_RESPONSES_NULL\n");
    EXPECT_EQ(runProgram(LIBDDCUTIL_CLIENT, {"3", "50", "3"}, buses.environment()).out, "50 100\n");
}

// Programs still start while a test or demo puts its folder away: they see the monitors unplugged,
// say nothing of it, and do not build the folder up again.
TEST(EmulatedBus, AProgramStartedAfterTheDescriptionIsGoneFindsNoMonitors) {
    std::optional<EmulatedBuses> buses(std::in_place, std::vector<EmulatedMonitor>{monitor()});
    const auto environment = buses->environment();
    const auto folder = buses->devRoot().parent_path().parent_path();
    buses.reset();
    ASSERT_FALSE(std::filesystem::exists(folder));
    const auto shell = runProgram("/bin/sh", {"-c", "exit 0"}, environment);
    EXPECT_EQ(shell.err, "");
    const auto read = runProgram("/usr/bin/ddcutil", readBrightness, environment);
    EXPECT_NE(read.exitStatus, 0) << read.out;
    EXPECT_EQ(read.err.find("bus description"), std::string::npos) << read.err;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(EmulatedBus, OurDiscoveryFindsTheSameMonitorsOnItsBus) {
    const EmulatedBuses buses({monitor()});
    EXPECT_TRUE(std::filesystem::exists(buses.drmRoot() / "card0-DP-1/edid"));
    EXPECT_TRUE(std::filesystem::is_directory(buses.drmRoot() / "card0-DP-1/i2c-3"));
    const auto found = connectedMonitors(buses.drmRoot());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bus, 3);
}

// As behind NVIDIA's driver: the connectors show the monitors and their EDIDs but link no bus, while
// ddcutil still finds each monitor on its bus by what answers there.
TEST(EmulatedBus, AConnectorThatNamesNoBusLeavesTheMonitorOnItsBusForDdcutil) {
    EmulatedMonitor first = monitor([](EmulatedMonitor& m) { m.namesBus = false; });
    first.adapterName = "NVIDIA i2c adapter 1 at 1:00.0";
    EmulatedMonitor second = first;
    second.bus = 5;
    second.connector = "card0-DP-2";
    second.edid = edidBytes("dell-b");
    second.adapterName = "NVIDIA i2c adapter 3 at 1:00.0";
    second.brightness = 20;
    const EmulatedBuses buses({first, second});
    const auto found = connectedMonitors(buses.drmRoot());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].bus, std::nullopt);
    EXPECT_EQ(found[1].bus, std::nullopt);

    const auto detected = ddcutil(buses, {"detect"});
    EXPECT_EQ(detected.exitStatus, 0) << detected.err;
    for (const char* expected : {"I2C bus:  /dev/i2c-3", "Serial number:        7XJ1LN3",
                                 "I2C bus:  /dev/i2c-5", "Serial number:        9QK2MM3"}) {
        EXPECT_NE(detected.out.find(expected), std::string::npos) << expected << "\n" << detected.out;
    }
    EXPECT_LT(detected.out.find("/dev/i2c-3"), detected.out.find("7XJ1LN3"));
    EXPECT_LT(detected.out.find("/dev/i2c-5"), detected.out.find("9QK2MM3"));
    EXPECT_NE(ddcutil(buses, {"--bus", "5", "--terse", "getvcp", "10"}).out.find("VCP 10 C 20 100"),
              std::string::npos);
}

// The kernel's EDID intact while the bus answers a garbled one (a KVM, an EDID override): ddcutil,
// reading the bus, does not take it for a display it can use.
TEST(EmulatedBus, ABusThatAnswersAGarbledEdidIsNotADisplayForDdcutil) {
    EmulatedMonitor garbled = monitor([](EmulatedMonitor& m) {
        m.busEdid = m.edid;
        (*m.busEdid)[0x5A] ^= 0x20;
    });
    const EmulatedBuses buses({garbled});
    const auto found = connectedMonitors(buses.drmRoot());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].display.edidDamaged);
    const auto detected = ddcutil(buses, {"detect"});
    EXPECT_NE(detected.out.find("No displays found."), std::string::npos) << detected.out << detected.err;
}

} // namespace
} // namespace lightwren::test

/*
 * Runs the demo's scripts and tools as child processes and judges them by exit status, output and
 * the files they leave in temporary directories. DemoTest has make_demo.py lay out a demo, parses
 * the environment it prints and hands that to the tools under test, then reads monitor levels back
 * from the demo's own files. DemoSceneTest follows the scene helper through the numbers it writes,
 * its signals and the loss of its directory or parent. RunDemoTest starts the runner around a
 * shell script that records its arguments, environment and stop in notes the tests read.
 */
#include "display/display_fixture.h"
#include "display/name_based_uuid.h"
#include "luma/scene_light.h"
#include "platform/error.h"
#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Environment = std::map<std::string, std::optional<std::string>>;
using test::ProgramResult;
using test::runProgram;
using test::StartedProgram;
using test::TempDir;

// Generous: the scripts start a Python interpreter, which is slow on a loaded machine.
constexpr auto startLimit = 30s;

std::string script(const std::string& name) {
    return (fs::path(LIGHTWREN_DEMO_SCRIPTS) / name).string();
}

// The newline is dropped and a final one adds no entry: "a\nb\n" gives two lines and empty text
// gives none, so a test can compare size() with the number of lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Splits at tabs alone, so a name with spaces such as "Demo Monitor 1" stays one column.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) {
        result.push_back(field);
    }
    return result;
}

// Cuts at the first equals sign, so "A=b=c" gives A the value "b=c". A line without one is
// skipped, a repeated name keeps its last value, and "A=" gives an empty value that still counts
// as present.
Environment parseEnvironment(const std::string& text) {
    Environment environment;
    for (const auto& line : lines(text)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return environment;
}

// Text that does not begin with a number, empty text included, gives nullopt and is not mistaken
// for zero. Whatever follows the number is ignored.
std::optional<double> readNumber(const fs::path& file) {
    std::istringstream stream(test::readFile(file));
    double value = 0;
    if (stream >> value) {
        return value;
    }
    return std::nullopt;
}

// Returns a result just when the program ended before the condition held; nullopt means the
// condition held or the time ran out. A timeout records its own failure here, so callers need only
// check that no result came back. The condition is tested first, so one that already holds wins
// over a program that has since ended.
std::optional<ProgramResult> waitUntil(StartedProgram& program, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (!done()) {
        if (auto ended = program.waitFor(0ms)) {
            return ended;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up waiting; stderr so far: " << program.errorOutput();
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// A demo laid out by make_demo.py in a temporary directory, with the environment it prints.
class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto made =
            runProgram(script("make_demo.py"), {dir_.path().string(), LIGHTWREN_EMULATED_I2C_LIBRARY});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        environment_ = parseEnvironment(made.out);
        ASSERT_TRUE(environment_.count("LIGHTWREN_EMULATED_I2C")) << made.out;
        // A sanitized build's programs run with the library ahead of the sanitizer's runtime.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // The caller's own options stay in front: "a=1" becomes "a=1:verify_asan_link_order=0",
        // and an unset variable leaves just the part from the colon on.
        environment_["ASAN_OPTIONS"] =
            std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
    }

    // The level the emulated monitor holds: its state once anything has asked it, else its start.
    int monitor(int bus) const {
        const auto state = dir_.file("i2c-" + std::to_string(bus) + ".state");
        if (fs::exists(state)) {
            // The 11 is the length of "brightness=". stoi stops at the first character that is no
            // digit, so "brightness=30" followed by a line end or more text gives 30.
            const std::string text = test::readFile(state);
            return std::stoi(text.substr(text.find("brightness=") + 11));
        }
        const Json description = Json::parse(dir_.read("buses.json"));
        for (const auto& entry : description.at("monitors")) {
            if (entry.at("bus") == bus) {
                return entry.at("brightness");
            }
        }
        return -1;
    }

    TempDir dir_;
    Environment environment_;
};

TEST_F(DemoTest, LightwrenDdcFindsAndDrivesBothDemoMonitors) {
    const auto detected = runProgram(LIGHTWREN_DDC_EXECUTABLE, {"detect"}, environment_);
    ASSERT_EQ(detected.exitStatus, 0) << detected.err;
    const auto found = lines(detected.out);
    ASSERT_EQ(found.size(), 2u) << detected.out;
    const std::vector<std::vector<std::string>> expected = {{"Demo Monitor 1", "card0-DP-1", "i2c-5"},
                                                            {"Demo Monitor 2", "card0-DP-2", "i2c-6"}};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto columns = fields(found[i]);
        // Must be fatal: the code below reads the first column and takes the rest from begin() +
        // 1.
        ASSERT_EQ(columns.size(), 4u) << found[i];
        EXPECT_TRUE(isUuidText(columns[0])) << found[i];
        ids.insert(columns[0]);
        EXPECT_EQ(std::vector<std::string>(columns.begin() + 1, columns.end()), expected[i]);
    }
    EXPECT_EQ(ids.size(), 2u) << "the two monitors share an id";

    // The second monitor, by its id, through the same command the application runs.
    const std::string second = fields(found[1])[0];
    const auto read =
        runProgram(LIGHTWREN_DDC_EXECUTABLE, {"get", "-UUID=" + second, "-brightness"}, environment_);
    EXPECT_EQ(read.out, "0.45\n") << read.err;
    // One command both writes and reads, so the output is the level after the write: 0.3, which
    // the monitor holds as 30.
    const auto set = runProgram(LIGHTWREN_DDC_EXECUTABLE,
                                {"set", "get", "-UUID=" + second, "-brightness=0.3"}, environment_);
    EXPECT_EQ(set.out, "0.3\n") << set.err;
    EXPECT_EQ(monitor(6), 30);
    EXPECT_EQ(monitor(5), 70);
}

TEST_F(DemoTest, TheRealDdcutilDrivesBothDemoMonitors) {
    const struct {
        int bus;
        int start;
        int other;
        int otherStart;
    } cases[] = {{5, 70, 6, 45}, {6, 45, 5, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE("bus " + std::to_string(c.bus));
        const std::string bus = std::to_string(c.bus);
        const auto before =
            runProgram("/usr/bin/ddcutil", {"--bus", bus, "--terse", "getvcp", "10"}, environment_);
        EXPECT_NE(before.out.find("VCP 10 C " + std::to_string(c.start) + " 100"), std::string::npos)
            << before.out << before.err;
        const auto write = runProgram(
            "/usr/bin/ddcutil", {"--bus", bus, "--noverify", "setvcp", "10", std::to_string(c.start - 20)},
            environment_);
        EXPECT_EQ(write.exitStatus, 0) << write.out << write.err;
        EXPECT_EQ(monitor(c.bus), c.start - 20);
        EXPECT_EQ(monitor(c.other), c.otherStart);
        // Puts the start level back, because the two rows share one demo: the second expects bus 5
        // at 70 and would otherwise find 50.
        runProgram("/usr/bin/ddcutil", {"--bus", bus, "--noverify", "setvcp", "10", std::to_string(c.start)},
                   environment_);
    }
}

TEST_F(DemoTest, DemoCameraSeesTheRoomInTheSceneFile) {
    // Ten times the light reads as ten times the linear scene, whatever exposure each reading took.
    std::vector<double> linear;
    for (const char* lux : {"50\n", "500\n"}) {
        dir_.write("scene.txt", lux);
        const auto report = test::runLightwren({"worker", "--camera-id", "demo-camera-0001"}, environment_);
        ASSERT_EQ(report.exitStatus, 0) << report.out << report.err;
        const auto json = Json::parse(report.out);
        EXPECT_EQ(json.at("camera"), "Demo Camera");
        EXPECT_EQ(json.at("exposureControl"), "manual");
        // sceneLuma is encoded, so it is made linear before the two readings are compared as a
        // ratio.
        linear.push_back(linearFromEncoded(json.at("sceneLuma").get<double>()));
    }
    // The difference is judged in powers of two: tenfold light is about 3.32, and a margin of 0.15
    // lets the ratio lie between roughly 9 and 11.1.
    EXPECT_NEAR(std::log2(linear[1] / linear[0]), std::log2(10.0), 0.15);
}

// The scene helper, in a directory of its own.
class DemoSceneTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(DemoSceneTest, FollowsDayAndNightAndStopsCleanlyOnEitherSignal) {
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(stop));
        const fs::path scene = dir_.file("scene.txt");
        // The second round reuses the directory, so the file left by the first helper must go, or
        // its number would be counted as the new helper's.
        fs::remove(scene);
        // A two-second day, rewritten twenty times a second.
        StartedProgram helper(script("demo_scene.py"),
                              {scene.string(), "--period", "2", "--interval", "0.05"});
        std::set<double> seen;
        bool outOfRange = false;
        const auto ended = waitUntil(helper, [&] {
            if (const auto luma = readNumber(scene)) {
                seen.insert(*luma);
                outOfRange = outOfRange || *luma < 4.99 || *luma > 2000.01;
            }
            // The test for an empty set must come first, since begin() of an empty set cannot be
            // read. The limits lie a little inside the range because sampling may miss the exact
            // ends.
            return !seen.empty() && *seen.begin() < 6 && *seen.rbegin() > 1900;
        });
        ASSERT_FALSE(ended) << "ended early: " << ended->err;
        EXPECT_FALSE(outOfRange);

        helper.signal(stop);
        const auto result = helper.waitFor(startLimit);
        ASSERT_TRUE(result) << "still running after the signal";
        EXPECT_EQ(result->exitStatus, 0) << result->err;
        EXPECT_EQ(result->err, "");
        // The last value stands whole, and no temporary file is left beside it.
        EXPECT_TRUE(readNumber(scene));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"scene.txt"});
    }
}

TEST_F(DemoSceneTest, EndsWhenTheDemoDirectoryIsGone) {
    fs::create_directory(dir_.file("demo"));
    const fs::path scene = dir_.file("demo") / "scene.txt";
    StartedProgram helper(script("demo_scene.py"), {scene.string(), "--interval", "0.05"});
    // The first file proves the helper was writing, so the failure that follows comes from the
    // removal and not from its start.
    ASSERT_FALSE(waitUntil(helper, [&] { return fs::exists(scene); }));
    fs::remove_all(dir_.file("demo"));
    const auto result = helper.waitFor(startLimit);
    ASSERT_TRUE(result) << "still running without its directory";
    EXPECT_EQ(result->exitStatus, 1);
    EXPECT_NE(result->err.find("cannot write " + scene.string()), std::string::npos) << result->err;
}

bool hasEnded(int pid) {
    // Reaped, or a zombie its new parent has yet to reap.
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // last one is sought. In "42 (a) b) Z 1" the state is two characters after it. Text without a
    // parenthesis, as when nothing could be read, counts as ended.
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

TEST_F(DemoSceneTest, EndsWithTheProcessThatStartedIt) {
    // A parent that dies without stopping it, as a runner killed with SIGKILL would.
    const fs::path scene = dir_.file("scene.txt");
    // The shell gets the script as $0, the scene as $1 and the pid file as $2. It starts the
    // helper in the background, notes its pid and stays in wait, so it is still the helper's
    // parent when it is killed.
    StartedProgram parent("/bin/sh", {"-c", "\"$0\" \"$1\" --interval 0.05 & echo $! > \"$2\"; wait",
                                      script("demo_scene.py"), scene.string(), dir_.file("pid").string()});
    ASSERT_FALSE(waitUntil(parent, [&] { return fs::exists(scene); }));
    const int helper = std::stoi(dir_.read("pid"));
    parent.signal(SIGKILL);
    parent.wait();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!hasEnded(helper) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(hasEnded(helper)) << "the helper outlived its parent";
}

// The runner, around a stand-in for the application that notes what it saw.
class RunDemoTest : public ::testing::Test {
protected:
    RunDemoTest() {
        fs::create_directory(notes_.file("tmp"));
        app_ =
            test::writeScript(notes_, "app",
                              "notes=" + notes_.path().string() +
                                  "\n"
                                  "echo \"$@\" > \"$notes/arguments\"\n"
                                  "env > \"$notes/partial\" && mv \"$notes/partial\" \"$notes/environment\"\n"
                                  "trap 'ls \"${LIGHTWREN_EMULATED_I2C%/*}/root/dev\" > \"$notes/monitors at "
                                  "stop\"; exit 0' TERM\n"
                                  "[ \"$1\" = quit ] && exit 3\n"
                                  "while :; do sleep 0.05; done");
    }

    Environment runnerEnvironment() const {
        return {{"TMPDIR", notes_.file("tmp").string()},
                {"LIGHTWREN_EMULATED_I2C_LIBRARY", LIGHTWREN_EMULATED_I2C_LIBRARY},
                {"LIGHTWREN_BRIGHTNESS_TOOL", "/usr/bin/false"},
                {"XDG_RUNTIME_DIR", std::nullopt}};
    }

    // What the stand-in found in its environment.
    Environment seen() const { return parseEnvironment(notes_.read("environment")); }

    // The directory is empty before a run as well, so the tests pair this with a sign that the
    // application did run.
    bool tmpIsEmpty() const { return fs::is_empty(notes_.file("tmp")); }

    TempDir notes_;
    fs::path app_;
};

TEST_F(RunDemoTest, HandsTheDemoToTheApplicationAndRemovesItAfterTheStop) {
    StartedProgram runner(script("run-demo.sh"), {app_.string(), "--flag", "two words"}, runnerEnvironment());
    ASSERT_FALSE(waitUntil(runner, [&] { return fs::exists(notes_.file("environment")); }));
    std::this_thread::sleep_for(100ms); // past the stand-in's trap
    EXPECT_EQ(notes_.read("arguments"), "--flag two words\n");

    const auto environment = seen();
    const fs::path cameras = environment.at("LIGHTWREN_CAMERAS").value_or("");
    const fs::path demo = cameras.parent_path();
    EXPECT_EQ(demo.parent_path(), notes_.file("tmp"));
    EXPECT_TRUE(fs::exists(cameras));
    for (const char* name : {"LIGHTWREN_EMULATED_I2C", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        // A missing name becomes an empty path, which fails the comparison with the name in the
        // message, where at() would throw.
        const fs::path value = environment.count(name) ? environment.at(name).value_or("") : "";
        EXPECT_EQ(value.parent_path(), demo) << name << " is not kept in the demo directory";
    }
    EXPECT_EQ(environment.at("LD_PRELOAD"), fs::canonical(LIGHTWREN_EMULATED_I2C_LIBRARY).string());
    EXPECT_FALSE(environment.count("LIGHTWREN_BRIGHTNESS_TOOL"))
        << "the user's brightness tool would bypass the demo";

    runner.signal(SIGTERM);
    const auto result = runner.waitFor(startLimit);
    ASSERT_TRUE(result) << "the runner did not end";
    EXPECT_EQ(result->exitStatus, 0) << result->err;
    // The stand-in still had its monitors when it stopped; afterwards nothing is left.
    EXPECT_EQ(notes_.read("monitors at stop"), "i2c-5\ni2c-6\n");
    EXPECT_FALSE(fs::exists(demo));
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(RunDemoTest, PassesOnTheApplicationsStatusAndStillCleansUp) {
    const auto result = runProgram(script("run-demo.sh"), {app_.string(), "quit"}, runnerEnvironment());
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    // Written by the application itself, so the 3 came from it and not from a runner that failed
    // earlier.
    EXPECT_TRUE(fs::exists(notes_.file("environment")));
    EXPECT_TRUE(tmpIsEmpty());
}

TEST(RunAppTest, WithoutADisplayServerSaysHowToRunTheDemoAndExits1) {
    const std::string runApp = (fs::path(LIGHTWREN_DEMO_SCRIPTS).parent_path() / "run-app.sh").string();
    // It must say so before installing or building anything: either could wait for a password.
    TempDir bin;
    for (const char* tool : {"bash", "dirname"}) {
        fs::create_symlink(fs::path("/usr/bin") / tool, bin.file(tool));
    }
    for (const char* tool : {"sudo", "apt-get", "dpkg-query", "cmake", "python3"}) {
        test::writeScript(bin, tool, "touch " + bin.file("called").string());
    }
    for (const char* platform : {"", "xcb", "wayland"}) {
        const auto result = runProgram(runApp, {"--demo"},
                                       {{"DISPLAY", std::nullopt},
                                        {"WAYLAND_DISPLAY", std::nullopt},
                                        {"QT_QPA_PLATFORM", platform},
                                        {"PATH", bin.path().string()}});
        EXPECT_EQ(result.exitStatus, 1) << platform;
        // One line in all, so a shell's complaint about a command it cannot find would fail the
        // test too.
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find("xvfb-run -a scripts/run-app.sh --demo"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(fs::exists(bin.file("called")));
}

} // namespace
} // namespace lightwren

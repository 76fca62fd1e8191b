/*
 * Exercises the curve command, which replays recorded events as JSON lines and shows what has been
 * learned. Most replay tests call the command inside the test process with string streams; one
 * starts the built program over pipes, because only that shows whether answers are flushed in
 * time. The show tests run the built program against a state folder passed in its environment.
 * Replay keeps its curves in the file named by --state, so one run can fill what a later run or
 * show reads.
 */
#include "curve/curve_command.h"
#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lightwren {
namespace {

// What one replay gave back: the exit status, one entry for each answer line, and the error stream
// as a whole.
struct Replayed {
    int status;
    std::vector<std::string> answers;
    std::string err;
};

// The whole input is ready before the command starts, so this checks the content and order of
// answers but not when they are written.
Replayed replay(const std::vector<std::string>& lines, std::vector<std::string> arguments = {"replay"}) {
    std::stringstream in;
    for (const auto& line : lines) {
        in << line << '\n';
    }
    std::stringstream out;
    std::stringstream err;
    const int status = runCurveCommand(arguments, in, out, err);
    Replayed result{status, {}, err.str()};
    // Splitting on newlines lets a test compare answers one to one with its input lines.
    for (std::string line; std::getline(out, line);) {
        result.answers.push_back(line);
    }
    return result;
}

TEST(CurveReplay, AnswersEveryLineInOrderAndGoesOnAfterAnError) {
    // 19 lines go in and 19 answers must come out, with bad lines in the middle that neither end
    // the run nor disturb what was learned. The hand level of 55 at 360 s waits through all the
    // errors until the reading at 600 s. B's 31.5 at 905 s falls between idle and active, so B
    // stays at 45.
    const auto result = replay({
        R"({"t": 0, "monitor": "A", "level": 70})",
        R"({"t": 0, "monitor": "B", "level": 45})",
        R"({"t": 300, "reading": 0.2})",
        R"({"t": 360, "monitor": "A", "hand": 55})",
        R"(not json)",
        R"({"t": 400, "reading": "bright"})",
        R"({"t": 400, "reading": 0.2, "extra": 1})",
        R"({"t": 400, "event": "nap"})",
        R"({"t": 400, "monitor": "A", "hand": 101})",
        R"({"reading": 0.2})",
        R"({"t": 100, "reading": 0.2})",
        R"({"t": 400})",
        R"([])",
        R"()",
        R"({"t": 600, "reading": 0.2})",
        R"({"t": 900, "event": "idle"})",
        R"({"t": 905, "monitor": "B", "hand": 31.5})",
        R"({"t": 1200, "event": "active"})",
        R"({"t": 1500, "reading": 0.2})",
    });
    // Bad lines are answered in the output, so they count neither as a failed run nor as messages
    // on the error stream.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Compared as text, so the order of members and the form of numbers, such as 70.0, are part of
    // what is fixed here.
    const std::vector<std::string> expected{
        R"({"ok":true})",
        R"({"ok":true})",
        R"({"t":300,"targets":{"A":70.0,"B":45.0}})",
        R"({"ok":true})",
        R"({"error":"not JSON"})",
        R"({"error":"reading must be a number"})",
        R"({"error":"unknown member extra"})",
        R"({"error":"unknown event nap"})",
        R"({"error":"hand must be from 0 to 100"})",
        R"({"error":"t must be a number of seconds"})",
        R"({"error":"t goes back in time"})",
        R"({"error":"a line needs reading, event, or monitor with level or hand"})",
        R"({"error":"not a JSON object"})",
        R"({"error":"not JSON"})",
        // The hand is taken with the light of the reading that follows it.
        R"({"t":600,"targets":{"A":55.0,"B":45.0}})",
        R"({"ok":true})",
        R"({"ok":true})",
        R"({"ok":true})",
        // B's change came while the user was idle: not theirs.
        R"({"t":1500,"targets":{"A":55.0,"B":45.0}})",
    };
    EXPECT_EQ(result.answers, expected);
}

TEST(CurveReplay, ASecondReplayOnTheSameStateContinuesWhereTheFirstStopped) {
    test::TempDir folder;
    const std::string state = folder.file("state.json").string();
    // The anchor is 50 at luma 0.3; the hand level of 72 is then paired with the reading of 0.4
    // and stored in the state file.
    const auto first = replay({R"({"t": 0, "monitor": "A", "level": 50})", R"({"t": 300, "reading": 0.3})",
                               R"({"t": 400, "monitor": "A", "hand": 72})", R"({"t": 600, "reading": 0.4})"},
                              {"replay", "--state", state});
    ASSERT_EQ(first.answers.back(), R"({"t":600,"targets":{"A":72.0}})");
    // The clock starts again at 0, so times from the first run must not carry over. The monitor is
    // met at 50 again, yet at luma 0.4 the stored 72 wins.
    const auto second = replay({R"({"t": 0, "monitor": "A", "level": 50})", R"({"t": 300, "reading": 0.4})"},
                               {"replay", "--state", state});
    EXPECT_EQ(second.answers.back(), R"({"t":300,"targets":{"A":72.0}})");
    EXPECT_EQ(second.err, "");
}

TEST(CurveReplay, ADamagedStateIsSetAsideAndSaidOnce) {
    test::TempDir folder;
    // Cut off in the middle of an object, as a torn write would leave it.
    folder.write("state.json", "{\"cameras\":");
    const auto result = replay({R"({"t": 0, "monitor": "A", "level": 50})", R"({"t": 300, "reading": 0.3})"},
                               {"replay", "--state", folder.file("state.json").string()});
    // The damage costs the old curves but not the run: the monitor is met afresh at 50 and keeps
    // that level.
    EXPECT_EQ(result.answers.back(), R"({"t":300,"targets":{"A":50.0}})");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("was damaged (not JSON)"), std::string::npos) << result.err;
}

TEST(CurveReplay, RefusesArgumentsItDoesNotKnow) {
    // An option without its value, an unknown option, an unknown subcommand and no subcommand at
    // all each give status 2, apart from the status 1 that show uses when there is nothing to
    // print or the file is damaged.
    EXPECT_EQ(replay({}, {"replay", "--state"}).status, 2);
    EXPECT_EQ(replay({}, {"replay", "--camera", "x"}).status, 2);
    EXPECT_EQ(replay({}, {"draw"}).status, 2);
    EXPECT_EQ(replay({}, {}).status, 2);
}

// The built program, driven line by line: each answer must come before the next line is written.
TEST(CurveReplay, TheProgramAnswersEachLineBeforeTheNextIsWritten) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the child from inheriting the raw pipe ends; its copies on descriptors 0
    // and 1 do not carry the flag and stay open. Were the child to hold the write end of its own
    // input, it would never see that input end.
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child takes the pipes as its standard input and output and becomes the program. If that
    // fails it leaves with 127 through _exit, so it does not run the exit handlers copied from the
    // test process.
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::execl(LIGHTWREN_EXECUTABLE, LIGHTWREN_EXECUTABLE, "curve", "replay", nullptr);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Sends one line and collects the answer byte by byte up to the newline. If nothing arrives
    // within ten seconds, or the program closes its output, it returns what it has so far, and the
    // comparison fails instead of hanging.
    const auto exchange = [&](const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(toChild[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        std::string answer;
        char c = 0;
        pollfd ready{fromChild[0], POLLIN, 0};
        // The pipe stays open, so only a flushed answer can arrive.
        while (::poll(&ready, 1, 10000) == 1 && ::read(fromChild[0], &c, 1) == 1 && c != '\n') {
            answer += c;
        }
        return answer;
    };
    EXPECT_EQ(exchange(R"({"t": 0, "monitor": "A", "level": 70})"), R"({"ok":true})");
    EXPECT_EQ(exchange(R"({"t": 300, "reading": 0.5})"), R"({"t":300,"targets":{"A":70.0}})");
    EXPECT_EQ(exchange("?"), R"({"error":"not JSON"})");
    ::close(toChild[1]);
    // This wait has no time limit, so the input pipe must be closed first: the end of input is
    // what lets the program finish, with status 0.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fromChild[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CurveShow, PrintsTheKeptCurvesOfOneOrEveryMonitor) {
    test::TempDir folder;
    const test::Environment environment{{"XDG_STATE_HOME", folder.path().string()}};
    // The path show uses by default below the state folder, so the replay writes where show will
    // look.
    const std::string state = (folder.path() / "lightwren" / "brightness-curves.json").string();
    // Leaves A with an anchor at 50 and one learned point, and B with nothing but its anchor, both
    // under the camera name replay.
    replay({R"({"t": 0, "monitor": "A", "level": 50})", R"({"t": 0, "monitor": "B", "level": 30})",
            R"({"t": 300, "reading": 0.3})", R"({"t": 400, "monitor": "A", "hand": 72})",
            R"({"t": 600, "reading": 0.4})"},
           {"replay", "--state", state});

    const auto all = test::runLightwren({"curve", "show"}, environment);
    ASSERT_EQ(all.exitStatus, 0) << all.err;
    const Json shown = Json::parse(all.out);
    const Json& monitors = shown["cameras"]["replay"]["monitors"];
    EXPECT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors["A"]["points"], Json::parse(R"([{"level": 72.0, "luma": 0.4}])"));
    // B was never changed by hand, so its anchor is all there is: its level of 30 with the light
    // of the first reading.
    EXPECT_EQ(monitors["B"]["anchor"], Json::parse(R"({"level": 30.0, "luma": 0.3})"));
    // Sampled from dark to full, never falling.
    double previous = -1;
    for (const auto& sample : monitors["A"]["curve"]) {
        EXPECT_GE(sample["level"].get<double>(), previous);
        previous = sample["level"].get<double>();
    }
    // Fixes the number of samples; without it an empty list would pass the loop above.
    EXPECT_EQ(monitors["A"]["curve"].size(), 10u);

    const auto one = test::runLightwren({"curve", "show", "--monitor", "B"}, environment);
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_EQ(Json::parse(one.out)["cameras"]["replay"]["monitors"].size(), 1u);

    const auto unknown = test::runLightwren({"curve", "show", "--monitor", "C"}, environment);
    // A monitor that is not in the file is an error with its own message, not an empty result.
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_EQ(unknown.err, "lightwren: nothing is learned for monitor C\n");
}

TEST(CurveShow, ADamagedFileIsToldAndLeftInPlace) {
    test::TempDir folder;
    std::filesystem::create_directories(folder.file("lightwren"));
    // Valid JSON, but with a version the command does not accept.
    folder.write("lightwren/brightness-curves.json", "{\"version\": 7}");
    const auto result = test::runLightwren({"curve", "show"}, {{"XDG_STATE_HOME", folder.path().string()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("is damaged (not version 1)"), std::string::npos) << result.err;
    // Showing only looks: unlike a replay on a damaged state, it neither moves the file nor
    // replaces it.
    EXPECT_EQ(folder.read("lightwren/brightness-curves.json"), "{\"version\": 7}");
}

} // namespace
} // namespace lightwren

// `lightwren-ddc serve` on emulated buses: one process holding the monitors open through libddcutil,
// its answers for each kind of monitor, the DDC/CI it spends, and its part as the restore guard.
#include "display/drm_connectors.h"
#include "display/edid.h"
#include "display/restore_journal.h"
#include "display_fixture.h"
#include "support/emulated_buses.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lightwren::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string left = deskLeftId;   // dell-a
const std::string right = deskRightId; // dell-b

// The fields left alone here matter to the tests: the monitor sits on bus 3 at level 70 of 100,
// which reads as 0.7. The change runs last, so it can also damage or clear the EDID set just
// before.
EmulatedMonitor leftMonitor(const std::function<void(EmulatedMonitor&)>& change = {}) {
    EmulatedMonitor monitor;
    monitor.edid = edidBytes("dell-a");
    if (change) {
        change(monitor);
    }
    return monitor;
}

// Bus, connector and level all differ from the left monitor's, so an answer or a write meant for
// the other one shows up: this one reads 0.4 at the start.
EmulatedMonitor rightMonitor() {
    EmulatedMonitor monitor;
    monitor.bus = 4;
    monitor.connector = "card0-HDMI-A-1";
    monitor.edid = edidBytes("dell-b");
    monitor.brightness = 40;
    return monitor;
}

// The condition is tried before the clock is looked at, so it runs at least once and success
// during the last sleep still counts. It may have side effects: Server::waitFor reaps the child in
// it.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The server as the application runs it: requests on a pipe, answers on another.
class Server {
public:
    // Forks and executes the real program with its standard input and output on the two pipes. An
    // entry in `extra` is added only if the buses' environment has no such name, because insert
    // does not overwrite.
    explicit Server(const EmulatedBuses& buses, std::vector<std::string> arguments = {},
                    const Environment& extra = {}) {
        int requests[2];
        int answers[2];
        // dup2 clears close-on-exec on the copies it makes, so the program keeps just those two.
        // Without the flag a second server would inherit the first one's write end, and closing
        // that input would no longer reach the first server as end of file.
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        auto environment = buses.environment();
        environment.insert(extra.begin(), extra.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(requests[0], STDIN_FILENO);
            ::dup2(answers[1], STDOUT_FILENO);
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value->c_str(), 1);
            }
            std::vector<std::string> all{LIGHTWREN_DDC_EXECUTABLE, "serve"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            // The pointers lead into the strings of `all`, which must therefore stay unchanged
            // until execv.
            std::vector<char*> argv;
            for (auto& argument : all) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        // The parent has closed the child's ends by now. That lets a read on output_ report end of
        // file once the server has gone, instead of waiting for a writer that is the test itself.
        input_ = requests[1];
        output_ = answers[0];
    }
    // Ends the server the way the application would, by closing its input, and falls back to
    // SIGKILL after 5 seconds so that a hanging server cannot hang the test run.
    ~Server() {
        closeInput();
        // pid_ is -1 once a test has seen the server end. The check matters because waitpid and
        // kill both give -1 a wider meaning than one process.
        if (pid_ > 0 && !waitFor(5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A failed ASSERT leaves only this method, not the test, which then goes on to whatever it
    // does next. Each request in `lines` must end with a newline, and several may go out in one
    // write.
    void send(const std::string& lines) const {
        ASSERT_EQ(::write(input_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    // With a value the request is a "set", without one a "get". It does not wait, so a test can
    // have several requests under way; ask() is the form that waits.
    void request(int id, const std::string& display, std::optional<double> value = {}) const {
        json line{{"id", id}, {"op", value ? "set" : "get"}, {"display", display}};
        if (value) {
            line["value"] = *value;
        }
        send(line.dump() + "\n");
    }
    // The answer to request `id`, waiting at most `limit` (answers to others are kept).
    json answer(int id, std::chrono::milliseconds limit = 10s) {
        // Fixed once, so answers to other requests that arrive meanwhile do not lengthen the wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Answers may come in another order than the requests. One that was read while waiting
            // for another id is found here without touching the pipe, and it stays in the map, so
            // an id must not be used twice by the same test.
            if (const auto found = answers_.find(id); found != answers_.end()) {
                return found->second;
            }
            // A read can end in the middle of a line or bring several. Whole lines are taken off
            // the front and the rest stays in pending_ until more arrives.
            for (auto newline = pending_.find('\n'); newline != std::string::npos;
                 newline = pending_.find('\n')) {
                const auto parsed = json::parse(pending_.substr(0, newline));
                pending_.erase(0, newline + 1);
                // An answer that carries no id is filed under -1, which none of the tests asks
                // for.
                answers_[parsed.value("id", -1)] = parsed;
            }
            if (answers_.count(id) != 0) {
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            // A negative timeout would make poll wait without limit, so a deadline already passed
            // is caught first.
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                // Time running out gives an object without "brightness", "cause" or "error". The
                // tests' lookups then yield their defaults and the comparison fails with this
                // object in hand, rather than by an exception.
                return json{{"timedOut", true}};
            }
            char buffer[4096];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                return json{{"closed", true}};
            }
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    json ask(int id, const std::string& display, std::optional<double> value = {}) {
        request(id, display, value);
        return answer(id);
    }
    pid_t pid() const { return pid_; }
    // End of file on its input is how the server learns that the application has gone or is done.
    // Setting input_ to -1 lets the destructor call this again after a test has done so.
    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    // Whether it ended within `limit`; its status in `status`.
    bool waitFor(std::chrono::milliseconds limit, int* status = nullptr) {
        // Polls with WNOHANG so that the limit holds. Reaping the child sets pid_ to -1, which is
        // what ends the loop.
        const bool ended = eventually(
            [&] {
                int raw = 0;
                if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                    // Death by a signal has no exit status and is told as -1, so a test expecting
                    // 0 also notices a crash.
                    exitStatus_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                    pid_ = -1;
                }
                return pid_ < 0;
            },
            limit);
        // Written on a timeout as well; it is then still the initial -1.
        if (status != nullptr) {
            *status = exitStatus_;
        }
        return ended;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int exitStatus_ = -1;
    std::string pending_;
    std::map<int, json> answers_;
};

// An error answer has no brightness and gives -1, outside the range 0 to 1, so it cannot pass for
// a level a test expects.
double brightnessOf(const json& answer) {
    return answer.value("brightness", -1.0);
}

struct Behaviour {
    std::string name;
    // Applied to leftMonitor(); left empty for a monitor that behaves normally.
    std::function<void(EmulatedMonitor&)> kind;
    std::string readCause; // empty: the read answers readValue
    // Not looked at when readCause is set; those rows carry 0.
    double readValue;
    // In the monitor's own units: with a maximum of 255, 0.33 is 84.15 and becomes 84, while a
    // monitor with 10 steps settles on 30. A monitor that cannot be driven keeps its 70.
    int levelAfterSetToAThird; // what the monitor holds after a set to 0.33
};

void PrintTo(const Behaviour& behaviour, std::ostream* out) {
    *out << behaviour.name;
}

class MonitorBehaviour : public ::testing::TestWithParam<Behaviour> {};

// The id discovery gives it: a damaged EDID's comes from what can be read of it.
std::string idOf(const EmulatedMonitor& monitor) {
    // Tests that damage, shorten or clear the EDID ask by this id, since they cannot count on the
    // constant `left` for such a monitor.
    return identifyConnectedMonitor(monitor.edid, monitor.connector).id;
}

TEST_P(MonitorBehaviour, IsAnsweredAsItBehaves) {
    const auto& behaviour = GetParam();
    const EmulatedMonitor monitor = leftMonitor(behaviour.kind);
    const EmulatedBuses buses({monitor});
    Server server(buses);
    // The read goes first so that it sees the level the monitor started with, before the set
    // changes it.
    const auto read = server.ask(1, idOf(monitor));
    const auto set = server.ask(2, idOf(monitor), 0.33);
    if (behaviour.readCause.empty()) {
        // The read must match exactly, 204 of 255 being 0.8. The set below gets a tolerance
        // because 0.33 falls between two levels there: 84 of 255 is about 0.329.
        EXPECT_DOUBLE_EQ(brightnessOf(read), behaviour.readValue) << read;
        // A set answers with what it wrote; the next read shows what the monitor took.
        EXPECT_NEAR(brightnessOf(set), 0.33, 0.01) << set;
    } else {
        EXPECT_EQ(read.value("cause", ""), behaviour.readCause) << read;
        EXPECT_EQ(set.value("cause", ""), behaviour.readCause) << set;
    }
    // Asks the emulated monitor itself, not the server, so it shows the level really held: 30 for
    // the coarse one although the set was answered with about 0.33, and an untouched 70 behind
    // every error.
    EXPECT_EQ(buses.brightness(3), behaviour.levelAfterSetToAThird);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, MonitorBehaviour,
    ::testing::Values(Behaviour{"Normal", {}, "", 0.7, 33},
                      Behaviour{"WideRange",
                                [](EmulatedMonitor& m) {
                                    // 204 of 255 reads as 0.8. A server that took the maximum to
                                    // be 100 would fail both the read and the set.
                                    m.maximum = 255;
                                    m.brightness = 204;
                                },
                                "", 0.8, 84},
                      Behaviour{"Slow", [](EmulatedMonitor& m) { m.replyMs = 120; }, "", 0.7, 33},
                      Behaviour{"RefusedOnce", [](EmulatedMonitor& m) { m.refusedOnce = true; }, "", 0.7, 33},
                      Behaviour{"CoarseTakesItsNearestStep", [](EmulatedMonitor& m) { m.steps = 10; }, "",
                                0.7, 30},
                      Behaviour{"Standby", [](EmulatedMonitor& m) { m.asleep = true; }, "asleep", 0, 70},
                      Behaviour{"DdcCiOff", [](EmulatedMonitor& m) { m.ddc = false; }, "ddcOff", 0, 70},
                      // libddcutil passes over these buses; DDC/CI on them works all the same.
                      Behaviour{"DamagedEdid", [](EmulatedMonitor& m) { m.edid[0x5A] ^= 0x20; }, "", 0.7, 33},
                      Behaviour{"TruncatedEdid", [](EmulatedMonitor& m) { m.edid.resize(100); }, "", 0.7, 33},
                      Behaviour{"NoEdid", [](EmulatedMonitor& m) { m.edid.clear(); }, "", 0.7, 33},
                      Behaviour{"NoEdidSlow",
                                [](EmulatedMonitor& m) {
                                    // Without any EDID the monitor has to be reached through the
                                    // bus its connector names. The delay shows that this way waits
                                    // for a slow reply too.
                                    m.edid.clear();
                                    m.replyMs = 120;
                                },
                                "", 0.7, 33},
                      Behaviour{"NoEdidWideRange",
                                [](EmulatedMonitor& m) {
                                    m.edid.clear();
                                    m.maximum = 255;
                                    m.brightness = 204;
                                },
                                "", 0.8, 84},
                      Behaviour{"NoEdidRefusedOnce",
                                [](EmulatedMonitor& m) {
                                    m.edid.clear();
                                    m.refusedOnce = true;
                                },
                                "", 0.7, 33},
                      Behaviour{"NoEdidStandby",
                                [](EmulatedMonitor& m) {
                                    m.edid.clear();
                                    m.asleep = true;
                                },
                                "asleep", 0, 70},
                      // Behind NVIDIA's driver: found by its EDID among the displays libddcutil saw.
                      Behaviour{"GarbledEdidOnTheBus",
                                [](EmulatedMonitor& m) {
                                    // The connector keeps the whole EDID and only the copy read
                                    // over the bus is altered. The copy has to be made first, as
                                    // busEdid may hold nothing until then.
                                    m.busEdid = m.edid;
                                    (*m.busEdid)[0x5A] ^= 0x20;
                                },
                                "", 0.7, 33},
                      Behaviour{"NoBusNamed", [](EmulatedMonitor& m) { m.namesBus = false; }, "", 0.7, 33},
                      Behaviour{"NoBusNamedRefusedOnce",
                                [](EmulatedMonitor& m) {
                                    // The bus must first be found by the EDID, and the single
                                    // refusal must not be taken for a missing monitor.
                                    m.namesBus = false;
                                    m.refusedOnce = true;
                                },
                                "", 0.7, 33},
                      Behaviour{"NoBusNamedStandby",
                                [](EmulatedMonitor& m) {
                                    m.namesBus = false;
                                    m.asleep = true;
                                },
                                "asleep", 0, 70},
                      Behaviour{"NoBusNamedDdcCiOff",
                                [](EmulatedMonitor& m) {
                                    // A monitor that cannot be driven still has to be matched to
                                    // its bus, or the cause would be "other" instead of "ddcOff".
                                    m.namesBus = false;
                                    m.ddc = false;
                                },
                                "ddcOff", 0, 70},
                      // Nothing to match a bus by.
                      Behaviour{"NoBusNamedDamagedEdid",
                                [](EmulatedMonitor& m) {
                                    // Takes away both ways to the bus: the connector does not name
                                    // it, and flipping one bit breaks the checksum of the EDID
                                    // that would have to match. DDC/CI itself works, yet nothing
                                    // may be written, so the level stays 70.
                                    m.namesBus = false;
                                    m.edid[0x5A] ^= 0x20;
                                },
                                "other", 0, 70},
                      Behaviour{"NoEdidDdcCiOff",
                                [](EmulatedMonitor& m) {
                                    m.edid.clear();
                                    m.ddc = false;
                                },
                                "ddcOff", 0, 70}),
    [](const auto& info) { return info.param.name; });

TEST(DdcServe, SaysEachCauseInItsOwnWords) {
    // Both monitors have the same model name, so the two messages differ only by cause. Putting
    // one to sleep and switching DDC/CI off on the other checks both causes within a single
    // server.
    const EmulatedBuses buses({leftMonitor([](EmulatedMonitor& m) { m.asleep = true; }), [] {
                                   auto off = rightMonitor();
                                   off.ddc = false;
                                   return off;
                               }()});
    Server server(buses);
    EXPECT_EQ(server.ask(1, left).value("error", ""),
              "DELL U2723QE is asleep — it will follow the room when it wakes");
    EXPECT_EQ(server.ask(2, right).value("error", ""),
              "DELL U2723QE does not answer DDC/CI: switch DDC/CI on in the monitor's menu");
    // The id is well formed but belongs to no monitor, which must be an answer under the request's
    // own id and not silence.
    EXPECT_EQ(server.ask(3, "00000000-0000-0000-0000-000000000000").value("error", ""),
              "no connected external monitor has id 00000000-0000-0000-0000-000000000000");
    server.send("{\"id\":4,\"op\":\"set\",\"display\":\"" + left + "\",\"value\":1.5}\n");
    // 1.5 lies outside the range and is refused as such, though the monitor it names is asleep and
    // would have given another error.
    EXPECT_EQ(server.answer(4).value("error", ""), "brightness must be a number from 0 to 1");
}

TEST(DdcServe, AMonitorAsleepAtTheStartIsFoundOnceItWakes) {
    const EmulatedBuses buses({leftMonitor([](EmulatedMonitor& m) { m.asleep = true; })});
    Server server(buses);
    // The first contact fails here, so the server has no monitor open yet. The requests after the
    // waking go to the same process and show that it does not hold on to this failure.
    EXPECT_EQ(server.ask(1, left).value("cause", ""), "asleep");
    buses.setAsleep(3, false);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(2, left)), 0.7);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(3, left, 0.5)), 0.5);
    EXPECT_EQ(buses.brightness(3), 50);
}

// Opened while awake, then switched off: a write refused at every try is the same sleep a read
// sees, and the monitor is driven again once it wakes.
TEST(DdcServe, AMonitorThatFallsAsleepIsSaidAsleepForAWriteAsForARead) {
    const EmulatedBuses buses({leftMonitor()});
    Server server(buses);
    // This read makes the server open the monitor while it is awake. If it failed, the rest would
    // test the same path as AMonitorAsleepAtTheStartIsFoundOnceItWakes, hence the ASSERT.
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left)), 0.7);
    buses.setAsleep(3, true);
    EXPECT_EQ(server.ask(2, left, 0.4).value("error", ""),
              "DELL U2723QE is asleep — it will follow the room when it wakes");
    EXPECT_EQ(server.ask(3, left).value("cause", ""), "asleep");
    // A second write after the sleep is already known must give the same cause, not a different
    // one from a half-closed monitor.
    EXPECT_EQ(server.ask(4, left, 0.4).value("cause", ""), "asleep");
    buses.setAsleep(3, false);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(5, left, 0.4)), 0.4);
    EXPECT_EQ(buses.brightness(3), 40);
}

// The library looking at the buses again for the monitor that woke must not cost the others theirs.
TEST(DdcServe, AMonitorFoundOnceItWakesLeavesTheOthersWorking) {
    const EmulatedBuses buses({leftMonitor([](EmulatedMonitor& m) { m.asleep = true; }), rightMonitor()});
    Server server(buses);
    // The right monitor is opened and driven before the left one wakes, so it has something to
    // lose when the buses are looked at again.
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(1, right, 0.3)), 0.3);
    EXPECT_EQ(server.ask(2, left).value("cause", ""), "asleep");
    buses.setAsleep(3, false);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(3, left, 0.5)), 0.5);
    // Another level than the 0.3 from before, so that an unchanged monitor would show; the read
    // after it checks the other direction.
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(4, right, 0.6)), 0.6);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(5, right)), 0.6);
    EXPECT_EQ(buses.brightness(3), 50);
    EXPECT_EQ(buses.brightness(4), 60);
}

TEST(DdcServe, AChangeIsOneWriteAndAReadOneRequest) {
    const EmulatedBuses buses({leftMonitor()});
    Server server(buses);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left)), 0.7);
    // Counted only after the first read, because opening the monitor may cost requests of its own.
    const long afterFirstRead = buses.transactions(3);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(2, left, 0.5)), 0.5);
    // One more transaction means that the set is not preceded by a read nor checked by one
    // afterwards.
    EXPECT_EQ(buses.transactions(3), afterFirstRead + 1);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(3, left)), 0.5);
    EXPECT_EQ(buses.transactions(3), afterFirstRead + 2);
    // The emulated monitor refuses requests that come before it has rested, so zero shows that the
    // server leaves enough time between its own.
    EXPECT_EQ(buses.refused(3), 0);
}

TEST(DdcServe, ANewerTargetReplacesOneStillQueued) {
    const EmulatedBuses buses({leftMonitor()});
    Server server(buses);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left)), 0.7);
    const long before = buses.transactions(3);
    // The read keeps the bus busy while both targets arrive.
    server.send(json{{"id", 2}, {"op", "get"}, {"display", left}}.dump() + "\n" +
                json{{"id", 3}, {"op", "set"}, {"display", left}, {"value", 0.2}}.dump() + "\n" +
                json{{"id", 4}, {"op", "set"}, {"display", left}, {"value", 0.4}}.dump() + "\n");
    // Request 3 asked for 0.2 but is answered with 0.4: it shares the write of the newer target,
    // and its sender still gets an answer.
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(3)), 0.4);
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(4)), 0.4);
    // Three requests cost two transactions, the read and a single write; 0.2 did not reach the
    // monitor.
    EXPECT_EQ(buses.transactions(3), before + 2);
    EXPECT_EQ(buses.brightness(3), 40);
}

TEST(DdcServe, MonitorsOnTwoBusesAreEachServed) {
    const EmulatedBuses buses({leftMonitor(), rightMonitor()});
    Server server(buses);
    // Both sets are sent before either answer is read. The answers may arrive in any order, since
    // answer() keeps the one it was not asked for.
    server.request(1, left, 0.25);
    server.request(2, right, 0.75);
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(1)), 0.25);
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(2)), 0.75);
    EXPECT_EQ(buses.brightness(3), 25);
    EXPECT_EQ(buses.brightness(4), 75);
}

// What of the server's code and read-only data is in memory, from /proc/PID/status.
long fileResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssFile:")) {
            // "RssFile:" is 8 characters long. stol skips the blanks after it and stops before the
            // unit, so a line with 5120 kB gives 5120.
            return std::stol(line.substr(8));
        }
    }
    // Reached when the status file cannot be opened or has no such line.
    return -1;
}

TEST(DdcServe, HandsBackWhatOnlyWorkNeedsAfterAQuietSpellAndServesTheNextRequestAsBefore) {
    const EmulatedBuses buses({leftMonitor(), rightMonitor()});
    // A server whose quiet spell (30 s) outlasts the test shows what the same work leaves in memory.
    Server usual(buses);
    // Shortens the quiet spell to 200 ms for this server only; apart from that it is started like
    // the usual one.
    Server quick(buses, {}, {{"LIGHTWREN_DDC_QUIET_MS", "200"}});
    // Both do the same work, so a later difference in memory comes from the quiet spell and not
    // from what was loaded.
    for (Server* server : {&usual, &quick}) {
        ASSERT_DOUBLE_EQ(brightnessOf(server->ask(1, left, 0.25)), 0.25);
        ASSERT_DOUBLE_EQ(brightnessOf(server->ask(2, right)), 0.4);
    }
    // Work brings back part of it (a third to a half of what the usual one holds), a spell lets it go.
    const auto handedBack = [&] { return fileResidentKiB(quick.pid()) < fileResidentKiB(usual.pid()) / 4; };
    // The bound is a quarter of what the usual server holds at that moment: against 8000 KiB the
    // quick one must be under 2000. A fixed number would depend on the machine and its libraries.
    EXPECT_TRUE(eventually(handedBack, 5s))
        << fileResidentKiB(quick.pid()) << " KiB of files in memory against " << fileResidentKiB(usual.pid());
    // The library and the monitors it opened are still there: nothing opens again, nothing fails.
    const long before = buses.transactions(3);
    EXPECT_DOUBLE_EQ(brightnessOf(quick.ask(3, left, 0.5)), 0.5);
    EXPECT_DOUBLE_EQ(brightnessOf(quick.ask(4, left)), 0.5);
    // One write and one read, the same price as in AChangeIsOneWriteAndAReadOneRequest. Opening
    // the monitor again would cost more.
    EXPECT_EQ(buses.transactions(3), before + 2);
    EXPECT_DOUBLE_EQ(brightnessOf(quick.ask(5, right, 0.6)), 0.6);
    EXPECT_EQ(buses.brightness(4), 60);
    // And it does so after every spell, not only the first.
    EXPECT_TRUE(eventually(handedBack, 5s));
    EXPECT_DOUBLE_EQ(brightnessOf(quick.ask(6, right)), 0.6);
}

// Takes the monitor by value, so the caller's stays as it was. The bus number goes into the
// adapter's name as well, while the connector no longer tells it.
EmulatedMonitor withoutItsBusNamed(EmulatedMonitor monitor, int bus, const std::string& connector) {
    monitor.bus = bus;
    monitor.connector = connector;
    monitor.namesBus = false;
    monitor.adapterName = "NVIDIA i2c adapter " + std::to_string(bus) + " at 1:00.0";
    return monitor;
}

// The id discovery gives the monitor on `connector`.
std::string idOn(const EmulatedBuses& buses, const std::string& connector) {
    // Reads the connectors as they are now. A test that rewrites an EDID must therefore call this
    // after the change to get the id the server will use.
    for (const auto& monitor : connectedMonitors(buses.drmRoot())) {
        if (monitor.connector == connector) {
            return monitor.display.id;
        }
    }
    // The text serves as an id that matches nothing, so a wrong connector shows up in the failed
    // comparison.
    return "no monitor on " + connector;
}

TEST(DdcServe, MonitorsWhoseConnectorsNameNoBusAreToldApartByTheirEdids) {
    const EmulatedBuses buses({withoutItsBusNamed(leftMonitor(), 6, "card0-DP-1"),
                               withoutItsBusNamed(rightMonitor(), 4, "card0-DP-2")});
    // Connectors in the other order than their buses: only the EDIDs pair them.
    std::ofstream(buses.drmRoot() / "card0-DP-1/connector_id") << "40\n";
    // Checks the setting before the server runs: if discovery gave the ids the other way round,
    // the levels below would prove nothing about the buses.
    ASSERT_EQ(idOn(buses, "card0-DP-1"), left);
    ASSERT_EQ(idOn(buses, "card0-DP-2"), right);
    Server server(buses);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(1, left)), 0.7);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(2, right)), 0.4);
    const long afterFirstRead = buses.transactions(6);
    // Different targets for the two, sent together: swapped buses would leave 75 on bus 6 and 25
    // on bus 4.
    server.request(3, left, 0.25);
    server.request(4, right, 0.75);
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(3)), 0.25);
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(4)), 0.75);
    EXPECT_EQ(buses.brightness(6), 25);
    EXPECT_EQ(buses.brightness(4), 75);
    // Finding the bus costs the monitor nothing.
    EXPECT_EQ(buses.transactions(6), afterFirstRead + 1);
}

// Not among the displays the library found at its start: it looks at the buses again, once.
TEST(DdcServe, AMonitorWhoseConnectorNamesNoBusPluggedInLaterIsFound) {
    const EmulatedBuses buses({withoutItsBusNamed(leftMonitor(), 3, "card0-DP-1"),
                               withoutItsBusNamed(rightMonitor(), 4, "card0-DP-2")});
    // Done before the server starts, so the library's first look at the buses does not include
    // this monitor.
    buses.setPlugged(4, false);
    Server server(buses);
    // Opens the left monitor first; it is the one that the new look at the buses for the right
    // monitor could disturb.
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(1, left, 0.3)), 0.3);
    EXPECT_EQ(server.ask(2, right).value("error", ""), "no connected external monitor has id " + right);
    buses.setPlugged(4, true);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(3, right, 0.6)), 0.6);
    EXPECT_EQ(buses.brightness(4), 60);
    // The monitor already open opens again after the library's new look.
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(4, left, 0.35)), 0.35);
    EXPECT_EQ(buses.brightness(3), 35);
}

TEST(DdcServe, SaysWhyNoBusIsFoundForAMonitorWhoseConnectorNamesNone) {
    const EmulatedMonitor damaged = leftMonitor([](EmulatedMonitor& m) { m.edid[0x5A] ^= 0x20; });
    // `change` acts on the emulated buses once they exist and before the server starts. The
    // monitor asked about is the one on card0-DP-1.
    struct Case {
        std::string name;
        std::vector<EmulatedMonitor> monitors;
        std::function<void(const EmulatedBuses&)> change;
        std::string cause;
        std::string error; // of the monitor on card0-DP-1
    };
    const std::string noBus = "DELL U2723QE: its connector names no DDC/CI bus, and ";
    const std::vector<Case> cases{
        {"DamagedEdid",
         {withoutItsBusNamed(damaged, 3, "card0-DP-1")},
         {},
         "other",
         identifyConnectedMonitor(damaged.edid, "card0-DP-1").name +
             ": its connector names no DDC/CI bus, and its damaged EDID cannot show which is its"},
        // A dock that hands on another EDID than the monitor's own.
        {"EdidOnNoBus",
         {withoutItsBusNamed(leftMonitor(), 3, "card0-DP-1")},
         [](const EmulatedBuses& buses) {
             // Overwrites only the file of the connector. The bus still answers with the EDID of
             // dell-a, so the two no longer match.
             const auto other = edidBytes("dell-b");
             std::ofstream(buses.drmRoot() / "card0-DP-1/edid", std::ios::binary)
                 .write(reinterpret_cast<const char*>(other.data()),
                        static_cast<std::streamsize>(other.size()));
         },
         "other",
         noBus + "no display libddcutil found on the I2C buses has its EDID"},
        {"ItsNodeClosed",
         {withoutItsBusNamed(leftMonitor(), 3, "card0-DP-1")},
         [](const EmulatedBuses& buses) { buses.denyAccess(3, true); },
         "noPermission",
         "no read-write access to /dev/i2c-3 (install ddcutil's udev rule, or join the i2c group and log in "
         "again)"},
        // Two of one model without serial numbers: nothing tells their buses apart.
        {"SameEdidOnTwoBuses",
         {withoutItsBusNamed(leftMonitor(), 3, "card0-DP-1"),
          withoutItsBusNamed(leftMonitor(), 5, "card0-DP-2")},
         {},
         "other",
         noBus + "its EDID answers on i2c-3, i2c-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EmulatedBuses buses(c.monitors);
        if (c.change) {
            c.change(buses);
        }
        Server server(buses);
        // The id is looked up for each case, as it depends on the EDID that the case may have
        // changed. The request is a set, so a bus chosen by guess would show as a changed level.
        const auto answer = server.ask(1, idOn(buses, "card0-DP-1"), 0.2);
        EXPECT_EQ(answer.value("cause", ""), c.cause) << answer;
        EXPECT_EQ(answer.value("error", ""), c.error) << answer;
        // Covers every monitor of the case: when two share an EDID, neither may be written to, and
        // both must still be at 70.
        for (const auto& monitor : c.monitors) {
            EXPECT_EQ(buses.brightness(monitor.bus), 70);
        }
    }
}

// A bus another connector names is that monitor's, though both have the same EDID.
TEST(DdcServe, AMonitorWhoseConnectorNamesNoBusTakesTheOneNoOtherConnectorNames) {
    // The same EDID as the monitor on bus 5, but this connector names its bus. That rules bus 3
    // out for the other monitor and leaves 5 as the only match, where SameEdidOnTwoBuses had two.
    EmulatedMonitor named = leftMonitor();
    named.bus = 3;
    named.connector = "card0-DP-2";
    const EmulatedBuses buses({withoutItsBusNamed(leftMonitor(), 5, "card0-DP-1"), named});
    Server server(buses);
    // With equal EDIDs the constant `left` cannot tell the two apart, so each is asked for by the
    // id of its connector.
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(1, idOn(buses, "card0-DP-1"), 0.2)), 0.2);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(2, idOn(buses, "card0-DP-2"), 0.6)), 0.6);
    EXPECT_EQ(buses.brightness(5), 20);
    EXPECT_EQ(buses.brightness(3), 60);
}

// Another program holding the bus the way ddcutil 2.1 does.
class BusHolder {
public:
    // flock works on a descriptor opened for reading only. The lock belongs to the open file, so
    // closing the descriptor lets it go, and close-on-exec keeps a started program from holding it
    // on.
    explicit BusHolder(const std::filesystem::path& node) : fd_(::open(node.c_str(), O_RDONLY | O_CLOEXEC)) {
        ::flock(fd_, LOCK_EX);
    }
    ~BusHolder() { release(); }
    // Called both by a test and by the destructor; fd_ at -1 makes the second call do nothing.
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

TEST(DdcServe, TakesTurnsWithAnotherProgramOnTheBusAndSaysSoWhenItWaitsTooLong) {
    const EmulatedBuses buses({leftMonitor()});
    Server server(buses);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left)), 0.7);
    // The root of the emulated tree lies three levels above drmRoot, and the bus nodes are in its
    // dev folder. The lock has to be on the very node the server opens.
    BusHolder other(buses.drmRoot().parent_path().parent_path().parent_path() / "dev/i2c-3");
    const auto busy = server.ask(2, left, 0.5);
    EXPECT_EQ(busy.value("cause", ""), "busy") << busy;
    EXPECT_NE(busy.value("error", "").find("another program is using its DDC/CI bus"), std::string::npos);
    // The set that was answered with "busy" must not have been written after all.
    EXPECT_EQ(buses.brightness(3), 70);
    // Let go while the next request waits: it goes through.
    server.request(3, left, 0.5);
    // Gives the request time to reach the server and wait for the lock. Released at once, the bus
    // might be free before the server tried it.
    std::this_thread::sleep_for(300ms);
    other.release();
    EXPECT_DOUBLE_EQ(brightnessOf(server.answer(3)), 0.5);
    EXPECT_EQ(buses.brightness(3), 50);
}

TEST(DdcServe, AMonitorWithoutItsEdidCostsOneRequestAChangeAndTakesTurnsOnTheBus) {
    // Shorter than the 128 bytes of an EDID's base block, so the library passes over this bus and
    // the server speaks DDC/CI itself.
    const EmulatedMonitor monitor = leftMonitor([](EmulatedMonitor& m) { m.edid.resize(100); });
    const EmulatedBuses buses({monitor});
    Server server(buses);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, idOf(monitor))), 0.7);
    const long afterFirstRead = buses.transactions(3);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(2, idOf(monitor), 0.5)), 0.5);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(3, idOf(monitor))), 0.5);
    // One transaction for the set and one for the read, as many as for a monitor opened through
    // the library.
    EXPECT_EQ(buses.transactions(3), afterFirstRead + 2);
    EXPECT_EQ(buses.refused(3), 0);

    // Our own DDC/CI takes the bus lock as the library's does.
    BusHolder other(buses.drmRoot().parent_path().parent_path().parent_path() / "dev/i2c-3");
    EXPECT_EQ(server.ask(4, idOf(monitor), 0.2).value("cause", ""), "busy");
    // Still at the 50 of request 2; the 0.2 was not written while the other program held the bus.
    // The holder is declared after the server, so it lets go before the server is ended.
    EXPECT_EQ(buses.brightness(3), 50);
}

TEST(DdcServe, RetriesWhatTheMonitorRefusesWhileAnotherProgramAsksWithoutTheLock) {
    // ddcutil 1.4 takes no lock: its requests land between ours and the monitor refuses those that
    // come sooner than its rest.
    const EmulatedBuses buses({leftMonitor()});
    Server server(buses);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left)), 0.7);
    const auto environment = buses.environment();
    const pid_t other = ::fork();
    if (other == 0) {
        // Points the other program at the same emulated buses, so its requests compete with the
        // server's for one monitor.
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value->c_str(), 1);
        }
        ::execl("/bin/sh", "sh", "-c", "while :; do /usr/bin/ddcutil --bus 3 getvcp 10 >/dev/null 2>&1; done",
                nullptr);
        ::_exit(127);
    }
    // Each request goes through after the monitor's rest, or is said to be held by another program
    // (to be tried at the next reading): never a sleeping monitor, nor DDC/CI switched off.
    int through = 0;
    for (int step = 0; step < 8; ++step) {
        // The targets alternate, so an answer that repeats the one before does not match.
        const double target = step % 2 == 0 ? 0.3 : 0.6;
        const auto set = server.ask(10 + step, left, target);
        // An answer with a brightness must carry exactly the target asked for; any other must name
        // "busy" as its cause.
        if (set.contains("brightness")) {
            EXPECT_DOUBLE_EQ(brightnessOf(set), target) << set;
            ++through;
        } else {
            EXPECT_EQ(set.value("cause", ""), "busy") << set;
        }
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    // How often the other program came in between depends on the machine's load; what matters is
    // that every answer is one of the two, and that requests keep going through.
    EXPECT_GT(through, 0);
    // With the other program gone, "busy" is no longer accepted and both the write and the read
    // have to succeed.
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(30, left, 0.45)), 0.45);
    EXPECT_DOUBLE_EQ(brightnessOf(server.ask(31, left)), 0.45);
}

// A stand-in application: a child that only waits to be killed.
class Application {
public:
    // The child stays in this constructor until it is killed. Should pause return, _exit ends it
    // without running the test's destructors a second time.
    Application() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~Application() { kill(); }
    pid_t pid() const { return pid_; }
    // Reaps the child as well as killing it, so no zombie is left behind under its pid. pid_ at -1
    // then keeps the destructor from signalling a process that might have been given the number
    // later.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_;
};

class DdcServeGuard : public ::testing::Test {
protected:
    // Puts a monitor's original on record as the application does before dimming. The journal ends
    // with this method and its claim with it, so the guard can take the journal over later.
    void owe(const std::string& id, double original) {
        RestoreJournal journal(journalFile());
        ASSERT_TRUE(journal.claim());
        journal.keep(id, original);
    }
    std::filesystem::path journalFile() const { return state.file("restore-journal.json"); }
    // Reads the file anew at each call, so it shows what the server has written meanwhile.
    RestoreJournal::Entries owed() const {
        std::ostringstream ignored;
        return RestoreJournal(journalFile(), ignored).entries();
    }

    TempDir state;
};

TEST_F(DdcServeGuard, RestoresWhatIsOwedWithin3SecondsOfTheApplicationsDeath) {
    const EmulatedBuses buses({leftMonitor(), rightMonitor()});
    // Comes before the server, which needs its pid on the command line.
    Application application;
    Server server(buses, {"--pid", std::to_string(application.pid()), "--journal", journalFile().string()});
    // 0.7 and 0.4 are the levels the two emulated monitors start with, so a restore must bring
    // back 70 and 40.
    owe(left, 0.7);
    owe(right, 0.4);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left, 0.2)), 0.2);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(2, right, 0.1)), 0.1);
    // The death comes first and the end of input after it, in the order the server meets them when
    // an application is killed. The other way round it would see its input close while the
    // application still runs.
    application.kill();
    server.closeInput();
    EXPECT_TRUE(eventually([&] { return buses.brightness(3) == 70 && buses.brightness(4) == 40; }, 3s));
    int status = -1;
    EXPECT_TRUE(server.waitFor(3s, &status));
    EXPECT_EQ(status, 0);
    // An entry is dropped once its monitor has been put back, so nothing is left for a later
    // restore.
    EXPECT_TRUE(owed().empty());
}

TEST_F(DdcServeGuard, RestoresAMonitorWithoutItsEdidAsAnyOther) {
    const EmulatedMonitor monitor = leftMonitor([](EmulatedMonitor& m) { m.edid.clear(); });
    const EmulatedBuses buses({monitor});
    Application application;
    Server server(buses, {"--pid", std::to_string(application.pid()), "--journal", journalFile().string()});
    // Recorded under the id discovery gives this monitor, which is the one the guard has to find
    // it by among the connected ones.
    owe(idOf(monitor), 0.7);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, idOf(monitor), 0.2)), 0.2);
    application.kill();
    server.closeInput();
    EXPECT_TRUE(eventually([&] { return buses.brightness(3) == 70; }, 3s));
    EXPECT_TRUE(server.waitFor(3s));
    EXPECT_TRUE(owed().empty());
}

// The dead application's lock may linger while its journal's folder is put away (its home removed):
// nothing is owed then, and the guard must not make the folder again to take the lock.
TEST_F(DdcServeGuard, AJournalPutAwayWhileItWaitsForTheLockIsNotMadeAgain) {
    const EmulatedBuses buses({leftMonitor()});
    const auto home = state.file("home");
    const auto folder = home / "state/lightwren";
    const auto file = folder / "restore-journal.json";
    Application application;
    Server server(buses, {"--pid", std::to_string(application.pid()), "--journal", file.string()});
    // Held in an optional so that the claim can be dropped at a chosen moment. It plays the part
    // of the dead application's lock, although it belongs to the test.
    std::optional<RestoreJournal> lingering(std::in_place, file);
    ASSERT_TRUE(lingering->claim());
    lingering->keep(left, 0.7);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left, 0.2)), 0.2);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    // The folder exists only once the journal has been claimed, and the watch must stand before
    // the kill, or the guard's first try at the lock could go unseen.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
    application.kill();
    server.closeInput();
    // Its first try at the lock, which the dead application still holds.
    bool tried = false;
    // Each poll waits up to 3 seconds for a further event. The loop ends when the lock file has
    // been opened or when nothing more happens.
    for (pollfd ready{watch, POLLIN, 0}; !tried && ::poll(&ready, 1, 3000) > 0;) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            tried = tried || (event->len > 0 && std::string(event->name) == "restore-journal.json.lock");
            // Events vary in length: a header and then `len` bytes of name with its padding. On
            // Linux the 25 letters of the lock's name and their end mark are padded to 32, so the
            // next event begins 48 bytes further on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // Removing the folder before the guard had tried the lock would test another path, so the test
    // stops here if no try was seen.
    ASSERT_TRUE(tried);
    std::filesystem::remove_all(home);
    EXPECT_TRUE(server.waitFor(3s));
    EXPECT_FALSE(std::filesystem::exists(home));
    // Released only after the folder was looked at. The lock was thus held all the while the guard
    // waited, and its end has to come from the missing folder.
    lingering.reset();
    EXPECT_EQ(buses.brightness(3), 20);
}

TEST_F(DdcServeGuard, StoodDownItLeavesTheMonitorsAsTheyAre) {
    const EmulatedBuses buses({leftMonitor()});
    Application application;
    Server server(buses, {"--pid", std::to_string(application.pid()), "--journal", journalFile().string()});
    owe(left, 0.7);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left, 0.2)), 0.2);
    // Sent on the same pipe before the input closes, so the server reads it ahead of the end of
    // file. It has no id and no answer is awaited.
    server.send("{\"op\":\"standDown\"}\n");
    application.kill();
    server.closeInput();
    EXPECT_TRUE(server.waitFor(3s));
    EXPECT_EQ(buses.brightness(3), 20);
    // The entry is still there because this test does not remove it itself; together with the
    // level of 20 it shows that the guard did nothing.
    EXPECT_EQ(owed().size(), 1u);
}

TEST_F(DdcServeGuard, AMonitorAsleepAtTheDeathStaysOwedAndIsRestoredWhenItWakes) {
    const EmulatedBuses buses({leftMonitor()});
    Application application;
    Server server(buses, {"--pid", std::to_string(application.pid()), "--journal", journalFile().string()});
    owe(left, 0.7);
    ASSERT_DOUBLE_EQ(brightnessOf(server.ask(1, left, 0.2)), 0.2);
    // Falls asleep after it was dimmed and before the application dies, so every write the guard
    // tries at first is refused.
    buses.setAsleep(3, true);
    application.kill();
    server.closeInput();
    // Longer than every try of a write takes: it must still wait for the monitor, not give up.
    EXPECT_FALSE(server.waitFor(6s));
    EXPECT_EQ(buses.brightness(3), 20);
    // The failed tries must not drop the entry: as long as it is on record, a later restore can
    // still find the original.
    EXPECT_EQ(owed().size(), 1u);
    buses.setAsleep(3, false);
    // No request is sent after the waking. The guard has to notice it by itself, restore 70 and
    // then end.
    EXPECT_TRUE(eventually([&] { return buses.brightness(3) == 70; }, 5s));
    EXPECT_TRUE(server.waitFor(3s));
    EXPECT_TRUE(owed().empty());
}

} // namespace
} // namespace lightwren::test

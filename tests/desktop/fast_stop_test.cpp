// Stops that must not wait for a hung worker: the built application, a worker frozen mid-capture and
// one sluggish monitor, stopped by SIGTERM and by the machine going to sleep (a fake logind on a
// private system bus). The monitors are back, and the sleep delay lock let go only after that.

#include "display/display_fixture.h"
#include "platform/json_text.h"
#include "private_bus.h"
#include "studio_fakes.h"
#include "support/live_desk.h"
#include "support/run_program.h"
#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace lightwren::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These two numbers identify the monitors throughout: the same key adds one, reads its state and
// makes it misbehave.
constexpr int left = 7;
constexpr int right = 4;

// logind's sleep side: Inhibit hands out a pipe end as the delay lock, PrepareForSleep announces.
class FakeLogind : public QDBusVirtualObject {
public:
    explicit FakeLogind(QDBusConnection bus) : bus_(bus) {}
    ~FakeLogind() override {
        for (const int fd : locks_) {
            ::close(fd);
        }
    }

    // Each Inhibit call gets a new pipe: the caller receives the write end and this object keeps
    // the read end, where the closing of the other side can be seen. Returning false tells Qt the
    // message was not handled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Inhibit")) {
            return false;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        // QDBusUnixFileDescriptor holds its own duplicate, so the local write end can be closed
        // right after sending. It has to be closed, since a write end left open here would keep
        // the pipe from ever reporting a hang-up.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
        ::close(fds[1]);
        locks_.push_back(fds[0]);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    void prepareForSleep(bool starting) {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("PrepareForSleep"));
        signal << starting;
        bus_.send(signal);
    }
    // Whether every lock handed out so far has been let go (its holder closed it).
    bool locksReleased() const {
        // A pipe reports POLLHUP on its read end once no write end is open, and the zero timeout
        // makes this a look without waiting. With no locks handed out the loop is skipped and the
        // answer is true, so a caller must first see lockTaken() hold.
        for (const int fd : locks_) {
            pollfd one{fd, POLLIN, 0};
            if (::poll(&one, 1, 0) <= 0 || (one.revents & POLLHUP) == 0) {
                return false;
            }
        }
        return true;
    }
    bool lockTaken() const { return !locks_.empty(); }

private:
    QDBusConnection bus_;
    std::vector<int> locks_;
};

// A worker child of `parent`, or 0.
pid_t workerOf(pid_t parent) {
    pid_t found = 0;
    DIR* processes = ::opendir("/proc");
    while (const dirent* entry = processes && found == 0 ? ::readdir(processes) : nullptr) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        const std::string text = procText(entry->d_name, "cmdline");
        const std::string stat = procText(entry->d_name, "stat");
        const auto close = stat.rfind(')');
        long ppid = 0;
        if (close != std::string::npos) {
            std::istringstream(stat.substr(close + 4)) >> ppid;
        }
        if (ppid == parent && text.find(std::string("worker\0--camera-id", 18)) != std::string::npos) {
            found = static_cast<pid_t>(pid);
        }
    }
    if (processes) {
        ::closedir(processes);
    }
    return found;
}

struct Stop {
    const char* name;
    // Both possible targets are passed, and each request uses just the one it needs.
    std::function<void(FakeLogind&, StartedProgram&)> request;
};

class FrozenWorker : public testing::TestWithParam<Stop> {};

TEST_P(FrozenWorker, StopsRestoreTheMonitorsAtOnce) {
    PrivateBus systemBus;
    ASSERT_TRUE(systemBus.started());
    const QString address = systemBus.address();
    auto bus = systemBus.connect(QStringLiteral("fake-system-") + GetParam().name);
    ASSERT_TRUE(bus.isConnected());
    FakeLogind logind(bus);
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));

    LiveDesk desk;
    auto& monitors = desk.monitors;
    monitors.add(left, 70, 100);
    monitors.add(right, 45, 100);
    Environment environment = desk.environment();
    environment["LIGHTWREN_START_SESSION"] = "1";
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = address.toStdString();
    StartedProgram application(LIGHTWREN_EXECUTABLE, {}, environment);

    // Dimmed in a darker room, with the delay lock held.
    ASSERT_TRUE(eventually([&] { return monitors.transactions(left) > 0; }, 60000))
        << application.errorOutput();
    desk.setScene(0.1);
    ASSERT_TRUE(eventually(
        [&] { return monitors.state(left).first < 70 && monitors.state(right).first < 45; }, 60000));
    ASSERT_TRUE(eventually([&] { return logind.lockTaken(); }, 10000));

    // The next capture freezes, and the left monitor turns sluggish.
    pid_t worker = 0;
    ASSERT_TRUE(eventually([&] { return (worker = workerOf(application.pid())) != 0; }, 30000));
    ASSERT_EQ(::kill(worker, SIGSTOP), 0);
    monitors.misbehave(left, "slow");

    const auto stopped = Clock::now();
    GetParam().request(logind, application);
    ASSERT_TRUE(eventually(
        [&] { return monitors.state(left).first == 70 && monitors.state(right).first == 45; }, 20000))
        << monitors.state(left).first << "/" << monitors.state(right).first << "\n"
        << application.errorOutput();
    const auto restored =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
    std::cout << "[ measured ] " << GetParam().name << " with a frozen worker: monitors back " << restored
              << " ms after the request\n";
    // The delay lock outlives the restore, so the machine cannot suspend with dimmed monitors.
    EXPECT_TRUE(eventually([&] { return logind.locksReleased(); }, 20000));

    if (std::string(GetParam().name) == "Sleep") {
        application.signal(SIGTERM);
    }
    const auto result = application.waitFor(std::chrono::milliseconds(30000));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0) << result->err;
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

// The name does triple duty: it is the test's suffix, part of the bus connection's name, and what
// the "Sleep" comparison in the test body looks at.
INSTANTIATE_TEST_SUITE_P(
    Requests, FrozenWorker,
    testing::Values(Stop{"Sigterm", [](FakeLogind&, StartedProgram& app) { app.signal(SIGTERM); }},
                    Stop{"Sleep", [](FakeLogind& logind, StartedProgram&) { logind.prepareForSleep(true); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lightwren::test

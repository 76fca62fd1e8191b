// A second start hands over to the first over a private session bus.

#include "desktop/single_instance.h"
#include "private_bus.h"
#include "studio_fakes.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

TEST(SingleInstance, ASecondStartBringsTheFirstForwardAndLeaves) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    const QByteArray address = bus.address().toUtf8();
    // Before the first use of the session bus in this process.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);

    SingleInstance first;
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);

    TempDir home;
    QProcess second;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.path().string()));
    // The launcher's token for the second start; Wayland raises the first's window only with it.
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-from-the-launcher"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(LIGHTWREN_EXECUTABLE), {});
    // The first answers from its event loop while the second waits for it.
    ASSERT_TRUE(eventually([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), "token-from-the-launcher");
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    qunsetenv("XDG_ACTIVATION_TOKEN");

    // A self-check runs beside the first instead of handing over.
    QProcess check;
    check.setProcessEnvironment(environment);
    check.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    check.start(QStringLiteral(LIGHTWREN_EXECUTABLE),
                {QStringLiteral("--ui-smoke"), QString::fromStdString(home.file("smoke").string())});
    ASSERT_TRUE(check.waitForStarted());
    // Whether the check ends by itself or is still at work, it never asked the first to come forward.
    if (!eventually([&] { return check.state() == QProcess::NotRunning; }, 3000)) {
        ::kill(static_cast<pid_t>(check.processId()), SIGTERM);
        ASSERT_TRUE(check.waitForFinished(10000));
    }
    EXPECT_EQ(activations, 1);
}

} // namespace
} // namespace lightwren::test

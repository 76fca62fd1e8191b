// The built application against each kind of tray a Linux desktop has: a StatusNotifier host (KDE
// Plasma, GNOME's AppIndicator extension), an XEmbed tray (Xfce, older panels) and none (GNOME as it
// comes). Each runs under its own Xvfb with a private session bus.

#include "private_bus.h"
#include "studio_fakes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <csignal>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// org.kde.StatusNotifierWatcher as a panel offers it: a host is registered, items register.
class FakeWatcher : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QStringLiteral("RegisterStatusNotifierItem")) {
            const QString item = message.arguments().value(0).toString();
            // An item names its service, or only its path on the sender's connection.
            items.append(item.startsWith(u'/') ? message.service() : item);
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") &&
            message.member() == QStringLiteral("Get")) {
            const QString property = message.arguments().value(1).toString();
            QVariant value;
            if (property == QStringLiteral("IsStatusNotifierHostRegistered")) {
                value = true;
            } else if (property == QStringLiteral("ProtocolVersion")) {
                value = 0;
            } else if (property == QStringLiteral("RegisteredStatusNotifierItems")) {
                value = items;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        return false;
    }
    // Qt reads the watcher through an interface it introspects first.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
                              "direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
                              "direction=\"in\"/></method>"
                              "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "</interface>");
    }

    QStringList items;
};

class TrayHosts : public testing::Test {
protected:
    TrayHosts() {
        home.write("cameras.json", R"({"permission": "authorized", "cameras": []})");
        std::filesystem::create_directories(home.file("config/lightwren"));
        home.write("config/lightwren/lightwren.ini", "[General]\nshowMenuBar=true\n");
    }

    // `lightwren --background` on a fresh Xvfb screen, after `before` (a shell command) started there.
    std::unique_ptr<StartedProgram> start(const std::string& before, const std::string& after = "") {
        const std::string script =
            before + "\n" + std::string(LIGHTWREN_EXECUTABLE) + " --background & app=$!\n" + "echo $app >" +
            home.file("app.pid").string() + "\n" + after + "\nwait $app\necho \"exit $?\" >&2\n";
        home.write("run.sh", script);
        return std::make_unique<StartedProgram>(
            "/usr/bin/xvfb-run", std::vector<std::string>{"-a", "sh", home.file("run.sh").string()},
            Environment{{"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()},
                        {"XDG_CONFIG_HOME", home.file("config").string()},
                        {"XDG_STATE_HOME", home.file("state").string()},
                        {"LIGHTWREN_CAMERAS", home.file("cameras.json").string()},
                        {"QT_QPA_PLATFORM", "xcb"},
                        {"QT_LOGGING_RULES", "lightwren.window.debug=true"},
                        {"TRAY_HOST_CLICK", "1"}});
    }

    // The application itself, not the xvfb-run around it.
    void signalApplication(int number) {
        ASSERT_TRUE(eventually([&] { return applicationPid() > 0; }));
        ::kill(applicationPid(), number);
    }
    // Still running, and still ours: nothing is left behind when a case fails half-way.
    ~TrayHosts() override {
        const pid_t pid = applicationPid();
        std::error_code error;
        if (pid > 0 && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
                           std::filesystem::path(LIGHTWREN_EXECUTABLE)) {
            ::kill(pid, SIGKILL);
        }
    }
    pid_t applicationPid() const {
        if (!std::filesystem::exists(home.file("app.pid"))) {
            return -1;
        }
        const std::string text = home.read("app.pid");
        return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
    }

    static bool said(StartedProgram& app, const std::string& line, int limitMs = 20000) {
        return eventually([&] { return app.errorOutput().find(line) != std::string::npos; }, limitMs);
    }

    PrivateBus bus;
    TempDir home;
};

TEST_F(TrayHosts, AStatusNotifierHostGetsTheIconAndItsActivateShowsTheWindow) {
    ASSERT_TRUE(bus.started());
    QDBusConnection connection = bus.connect(QStringLiteral("watcher"));
    FakeWatcher watcher;
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    auto app = start("");
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty(); }, 20000)) << app->errorOutput();
    // Started for the tray: no window yet.
    EXPECT_EQ(app->errorOutput().find("Window shown"), std::string::npos) << app->errorOutput();
    auto activate = QDBusMessage::createMethodCall(
        watcher.items.front(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 10 << 10;
    connection.call(activate, QDBus::NoBlock);
    EXPECT_TRUE(said(*app, "Window shown")) << app->errorOutput();
    signalApplication(SIGTERM);
    const auto result = app->waitFor(std::chrono::seconds(20));
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->err.find("exit 0"), std::string::npos) << result->err;
}

TEST_F(TrayHosts, AnXEmbedTrayDocksTheIconAndAClickShowsTheWindow) {
    ASSERT_TRUE(bus.started());
    auto app = start(std::string(LIGHTWREN_TRAY_HOST) + " >&2 &");
    ASSERT_TRUE(said(*app, "docked 0x")) << app->errorOutput();
    // The host clicks the icon once it has docked it.
    EXPECT_TRUE(said(*app, "Window shown")) << app->errorOutput();
    signalApplication(SIGTERM);
    const auto result = app->waitFor(std::chrono::seconds(20));
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->err.find("exit 0"), std::string::npos) << result->err;
}

// With no tray the window opens even for a start at login, and closing it quits, as Preferences says.
TEST_F(TrayHosts, WithoutATrayTheWindowOpensAndClosingItQuits) {
    ASSERT_TRUE(bus.started());
    auto app = start("", "xdotool search --sync --onlyvisible --name '^Overview$' windowfocus --sync key "
                         "--clearmodifiers ctrl+w");
    EXPECT_TRUE(said(*app, "Window shown")) << app->errorOutput();
    const auto result = app->waitFor(std::chrono::seconds(30));
    ASSERT_TRUE(result.has_value()) << "closing the window did not quit: " << app->errorOutput();
    EXPECT_NE(result->err.find("exit 0"), std::string::npos) << result->err;
}

} // namespace
} // namespace lightwren::test

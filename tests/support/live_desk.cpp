/*
 * Prepares a folder of scene, camera and state files and the environment variables that point
 * programs at them. The constructor writes the files; inProcess() builds the shared variables,
 * which environment() extends for started programs and useInThisProcess() sets in the test itself.
 * Those variables contain the folder's path, which allEnded() uses as the marker of the desk's
 * processes.
 */
#include "support/live_desk.h"

#include "support/wait.h"

#include <filesystem>
#include <fstream>

namespace lightwren::test {

LiveDesk::LiveDesk(Json cameras) {
    setScene(0.5);
    cameras["cameras"][0]["scene"] = dir.file("scene.txt").string();
    dir.write("cameras.json", cameras.dump());
    runtimeDirectory(dir);
}

Json LiveDesk::twoCameras() {
    return Json::parse(readFile(std::filesystem::path(LIGHTWREN_TEST_DATA) / "cameras" / "two-cameras.json"));
}

void LiveDesk::setScene(double value) const {
    std::ofstream(dir.file("scene.txt"), std::ios::trunc) << value << "\n";
}

Environment LiveDesk::inProcess() const {
    Environment environment = monitors.environment();
    environment["LIGHTWREN_CAMERAS"] = dir.file("cameras.json").string();
    environment["LIGHTWREN_BRIGHTNESS_TOOL"] = std::string(LIGHTWREN_DDC_EXECUTABLE);
    // The journal of these sessions, never the one of the tests' shared home.
    environment["XDG_STATE_HOME"] = dir.file("state").string();
    return environment;
}

Environment LiveDesk::environment() const {
    Environment environment = inProcess();
    environment["XDG_CONFIG_HOME"] = dir.file("config").string();
    environment["XDG_RUNTIME_DIR"] = runtimeDirectory(dir).string();
    // Nothing here creates this socket, so connecting fails instead of reaching the user's session
    // bus.
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.file("no-bus").string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    return environment;
}

void LiveDesk::useInThisProcess() {
    for (const auto& [name, value] : inProcess()) {
        scoped_.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }
    // Must follow the loop: a running process keeps the environment it was started with.
    restartThisProcessHelper();
}

bool LiveDesk::allEnded(std::chrono::milliseconds limit, pid_t except) const {
    return test::allEnded(dir.path().string(), limit, except);
}

} // namespace lightwren::test

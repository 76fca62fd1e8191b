#pragma once

#include "display/display_fixture.h"
#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <memory>
#include <vector>

namespace lightwren::test {

// A desk for tests that run real workers and lightwren-ddc: monitors on emulated buses, a synthetic camera
// that sees a room the test sets through a file, and state, config and runtime folders of its own.
class LiveDesk {
public:
    // The first camera of `cameras` sees the desk's scene file; by default the two-camera fixture.
    explicit LiveDesk(Json cameras = twoCameras());
    static Json twoCameras();

    // The luma (or, for a sensor camera, the lux) the camera sees from now on.
    void setScene(double value) const;
    // For a program started on the desk: the monitors, the camera and the lightwren-ddc beside the
    // tests, its own state, config and runtime folders, no session bus, offscreen.
    Environment environment() const;
    // The monitors, the camera, lightwren-ddc and the state folder, set in this process (and so
    // inherited by its children) while the desk lives: for a model run by the test itself.
    void useInThisProcess();
    // Whether every program started on the desk, and whatever those started, has ended (`except`, the
    // helper of a model the test runs itself, may go on).
    bool allEnded(std::chrono::milliseconds limit, pid_t except = 0) const;

    TempDir dir;
    DeskMonitors monitors;

private:
    Environment inProcess() const;

    std::vector<std::unique_ptr<ScopedEnvironment>> scoped_;
};

} // namespace lightwren::test

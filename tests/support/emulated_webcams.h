#pragma once

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace lightwren::test {

// Emulated UVC webcams (tools/emulated-v4l2) in a directory of their own, shared by every program run
// with environment(): ffmpeg, lightwren, its workers. `cameras` is the description's list (see
// docs/emulated-v4l2.md).
class EmulatedWebcams {
public:
    explicit EmulatedWebcams(nlohmann::json cameras);

    // LD_PRELOAD (ahead of any library `base` already preloads, such as the emulated I2C buses) and
    // the description; the rest of `base` stays.
    Environment environment(Environment base = {}) const;
    std::filesystem::path description() const { return directory_.file("cameras.json"); }
    // The emulated node as a file: the inode whose opens inotify reports and whose flock marks the
    // program that holds the camera's buffers.
    std::filesystem::path nodeFile(int node) const;

    // Pulled out and plugged back in, as udev shows it: the node and its by-id link go and come back.
    void unplug(int node) const;
    void replug(int node) const;
    // What the camera sees from its next open: lux for a sensor camera, else a grey level 0..1.
    void setLight(int node, double value) const;
    // Whether a program holds the camera's buffers (a stream or one being set up).
    bool held(int node) const;

    // Debian's ffmpeg, the real V4L2 client the webcams are proven against; empty when not installed.
    static std::string ffmpeg();

private:
    std::filesystem::path stateFile(int node, const std::string& suffix) const;

    TempDir directory_;
    nlohmann::json cameras_;
};

} // namespace lightwren::test

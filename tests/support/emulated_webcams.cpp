/*
 * Sets up emulated cameras from a JSON description in a temporary directory and lets a test
 * unplug, relight and inspect them through files there. The constructor runs one program under the
 * preloaded library to lay out the device nodes; programs started later join in through
 * environment(), which can build on another emulation's variables. Unplugging and light changes
 * are left as files named after the node number.
 */
#include "support/emulated_webcams.h"

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace lightwren::test {

namespace fs = std::filesystem;

EmulatedWebcams::EmulatedWebcams(nlohmann::json cameras) : cameras_(std::move(cameras)) {
    directory_.write("cameras.json", nlohmann::json{{"cameras", cameras_}}.dump());
    // One run under the library lays the nodes out, so they are there before anything asks.
    const auto result = runProgram("/bin/sh", {"-c", "exit 0"}, environment());
    // The dynamic loader only warns when it cannot preload a library, so a zero exit status is not
    // enough; the marker file shows that the setup took place.
    if (result.exitStatus != 0 || !fs::exists(directory_.file("root/.seeded"))) {
        throw std::runtime_error("the emulated webcams did not come up: " + result.err);
    }
}

Environment EmulatedWebcams::environment(Environment base) const {
    std::string preload = LIGHTWREN_EMULATED_V4L2_LIBRARY;
    // An entry can be present without a value; only one that has a value is chained on.
    if (const auto found = base.find("LD_PRELOAD"); found != base.end() && found->second) {
        // Ahead of the others: it must see /dev asked for before the I2C buses' library moves it.
        preload += ":" + *found->second;
    }
    base["LD_PRELOAD"] = preload;
    base["LIGHTWREN_EMULATED_V4L2"] = description().string();
    // A sanitized build's programs run with the libraries ahead of the sanitizer's runtime.
    if (!base.contains("ASAN_OPTIONS")) {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        base["ASAN_OPTIONS"] =
            (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : "") +
            std::string("verify_asan_link_order=0");
    }
    return base;
}

fs::path EmulatedWebcams::nodeFile(int node) const {
    return directory_.file("root/dev/video" + std::to_string(node));
}

fs::path EmulatedWebcams::stateFile(int node, const std::string& suffix) const {
    return directory_.file("video" + std::to_string(node) + "." + suffix);
}

void EmulatedWebcams::unplug(int node) const {
    std::ofstream(stateFile(node, "unplugged"));
    std::error_code ignored;
    fs::remove(nodeFile(node), ignored);
    for (const auto& camera : cameras_) {
        if (camera.value("node", -1) == node && camera.contains("byId")) {
            fs::remove(directory_.file("root/dev/v4l/by-id/" + camera["byId"].get<std::string>()), ignored);
        }
    }
}

void EmulatedWebcams::replug(int node) const {
    // Creates the node as an empty file; the umask limits its mode, hence the explicit chmod.
    std::ofstream(nodeFile(node));
    ::chmod(nodeFile(node).c_str(), 0666);
    for (const auto& camera : cameras_) {
        if (camera.value("node", -1) == node && camera.contains("byId")) {
            std::error_code ignored;
            // The target is relative to the link's own folder: from root/dev/v4l/by-id,
            // "../../video0" leads to root/dev/video0.
            fs::create_symlink("../../video" + std::to_string(node),
                               directory_.file("root/dev/v4l/by-id/" + camera["byId"].get<std::string>()),
                               ignored);
        }
    }
    // Cleared last, once the node and its link are back.
    fs::remove(stateFile(node, "unplugged"));
}

void EmulatedWebcams::setLight(int node, double value) const {
    // Written beside the real file and renamed over it, so a reader never meets half a number. The
    // inner block closes the stream first, which flushes the value before the rename.
    const fs::path file = stateFile(node, "light");
    { std::ofstream(file.string() + ".new", std::ios::trunc) << value << "\n"; }
    fs::rename(file.string() + ".new", file);
}

bool EmulatedWebcams::held(int node) const {
    // /proc/locks names the inode, so looking needs no open (which the reading would take for a call).
    struct stat info {};
    if (::stat(nodeFile(node).c_str(), &info) != 0) {
        return false;
    }
    // The inode ends the "major:minor:inode" field, so the colon and the space bound it: ":123 "
    // matches neither 1234 nor 5123.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Returns the first candidate that exists, or an empty string when there is none, which callers
// have to check for.
std::string EmulatedWebcams::ffmpeg() {
    for (const char* candidate : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}) {
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

} // namespace lightwren::test

// The emulated webcam reached by real programs through the preload: Debian's ffmpeg sees what a UVC
// webcam shows it, busy between processes, and `lightwren inspect` and `worker` read it as the tests'
// in-process webcam reads.

#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/json_text.h"
#include "probe/options.h"
#include "probe/session_run.h"
#include "support/emulated_webcams.h"
#include "support/fake_v4l2.h"
#include "support/run_program.h"
#include "support/wait.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* webcamId = "usb-Emulated_HD_Webcam_C270-video-index0";
constexpr const char* sensorId = "usb-Emulated_Room_Webcam-video-index0";

// A plain webcam (a grey scene) on video0 with its metadata node, and a webcam seeing a room on video2.
nlohmann::json twoWebcams() {
    return nlohmann::json::array({
        {{"node", 0}, {"card", "HD Webcam C270"}, {"byId", webcamId}, {"scene", 0.5}},
        {{"node", 1}, {"kind", "metadata"}},
        {{"node", 2}, {"kind", "sensor"}, {"card", "Room Webcam"}, {"byId", sensorId}, {"lux", 300}},
    });
}

class EmulatedWebcam : public testing::Test {
protected:
    void SetUp() override {
        ffmpeg = EmulatedWebcams::ffmpeg();
        if (ffmpeg.empty()) {
            GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
        }
    }

    ProgramResult runFfmpeg(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"-hide_banner", "-nostdin"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runProgram(ffmpeg, all, webcams.environment());
    }
    // Three 640x480 YUYV frames from video0 into `out`.
    ProgramResult grab(const fs::path& out) const {
        return runFfmpeg({"-f", "v4l2", "-input_format", "yuyv422", "-video_size", "640x480", "-i",
                          "/dev/video0", "-frames:v", "3", "-f", "rawvideo", "-y", out.string()});
    }
    // ffmpeg streaming video0 until it is stopped, as a video call does.
    std::unique_ptr<StartedProgram> call() const {
        return std::make_unique<StartedProgram>(
            ffmpeg,
            std::vector<std::string>{"-hide_banner", "-nostdin", "-f", "v4l2", "-input_format", "yuyv422",
                                     "-video_size", "640x480", "-i", "/dev/video0", "-f", "null", "-"},
            webcams.environment());
    }
    ProgramResult worker(const std::string& id) const {
        return runLightwren({"worker", "--camera-id", id}, webcams.environment());
    }

    std::string ffmpeg;
    EmulatedWebcams webcams{twoWebcams()};
    TempDir out;
};

TEST_F(EmulatedWebcam, FfmpegListsTheFormatsAsUvcvideoNamesThem) {
    const auto listed = runFfmpeg({"-f", "v4l2", "-list_formats", "all", "-i", "/dev/video0"});
    EXPECT_NE(listed.err.find("Raw       :     yuyv422 :           YUYV 4:2:2 : 640x480 1280x720"),
              std::string::npos)
        << listed.err;
    EXPECT_NE(listed.err.find("Compressed:       mjpeg :          Motion-JPEG : 640x480 1280x720"),
              std::string::npos)
        << listed.err;
    // The metadata node beside it is no capture device.
    const auto metadata = runFfmpeg({"-f", "v4l2", "-list_formats", "all", "-i", "/dev/video1"});
    EXPECT_NE(metadata.exitStatus, 0);
    EXPECT_NE(metadata.err.find("Not a video capture device"), std::string::npos) << metadata.err;
}

// ffmpeg takes what the driver settles on: a format the webcam lacks gives its default format at the
// size asked for, and a size it lacks the nearest one, as uvcvideo answers.
TEST_F(EmulatedWebcam, FfmpegGetsTheFormatAndSizeAUvcWebcamSettlesOn) {
    struct Case {
        const char* inputFormat;
        const char* size;
        const char* format; // as ffmpeg names the input stream's pixel format or codec
        const char* settled;
    };
    for (const Case& c :
         {Case{"nv12", "1280x720", "yuyv422", "1280x720"}, Case{"yuyv422", "1100x640", "yuyv422", "1280x720"},
          Case{"yuyv422", "1024x576", "yuyv422", "640x480"},
          Case{"mjpeg", "1100x640", "mjpeg", "1280x720"}}) {
        SCOPED_TRACE(std::string(c.inputFormat) + " " + c.size);
        const auto result = runFfmpeg({"-f", "v4l2", "-input_format", c.inputFormat, "-video_size", c.size,
                                       "-i", "/dev/video0", "-frames:v", "1", "-f", "null", "-"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const auto input = result.err.find("Stream #0:0: Video: ");
        ASSERT_NE(input, std::string::npos) << result.err;
        const std::string stream = result.err.substr(input, result.err.find('\n', input) - input);
        EXPECT_NE(stream.find(c.format), std::string::npos) << stream;
        EXPECT_NE(stream.find(std::string(", ") + c.settled), std::string::npos) << stream;
    }
}

TEST_F(EmulatedWebcam, FfmpegGrabsFramesOfTheLightTheTestSets) {
    // Video-range luma of the grey level; chroma neutral.
    for (const auto& [light, luma] : {std::pair{0.5, 126}, std::pair{0.2, 60}, std::pair{1.0, 235}}) {
        webcams.setLight(0, light);
        const fs::path file = out.file("frames-" + std::to_string(luma) + ".yuv");
        const auto result = grab(file);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const std::string frames = readFile(file);
        ASSERT_EQ(frames.size(), 3u * 640 * 480 * 2);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < frames.size(); i += 2) {
            wrong += static_cast<unsigned char>(frames[i]) != luma ||
                     static_cast<unsigned char>(frames[i + 1]) != 128;
        }
        EXPECT_EQ(wrong, 0u) << "at light " << light;
    }
}

// Beside ffmpeg, which waits in a blocking DQBUF, a client that polls with select on a non-blocking node.
TEST_F(EmulatedWebcam, AClientWaitingWithSelectGetsEveryFrameWhole) {
    const auto result =
        runProgram("/usr/bin/python3",
                   {(fs::path(LIGHTWREN_SOURCE_DIR) / "tests/e2e/select_capture_client.py").string()},
                   webcams.environment());
    EXPECT_EQ(result.out, "before streaming: Invalid argument\nframes 3\n") << result.err;
}

// A client as GStreamer and browsers are: dup, dup2, dup3 and F_DUPFD share the one open, epoll reports
// frames level- and edge-triggered, and the camera is free for others only once its last dup closed;
// openat in /dev reaches the node and /proc/self/fd names it.
TEST_F(EmulatedWebcam, AClientWaitingWithEpollOnDupsOfItsNodeSharesOneOpen) {
    const auto result =
        runProgram("/usr/bin/python3",
                   {(fs::path(LIGHTWREN_SOURCE_DIR) / "tests/e2e/epoll_dup_capture_client.py").string()},
                   webcams.environment());
    EXPECT_EQ(result.out, "before streaming: EPOLLERR\n"
                          "frames 3\n"
                          "edge-triggered: 1 0 1\n"
                          "while a dup holds it: Device or resource busy\n"
                          "after the last: free\n"
                          "opened in /dev: /dev/video0\n")
        << result.err;
}

TEST_F(EmulatedWebcam, AStreamOfOneProgramMakesTheCameraBusyForEveryOther) {
    auto streaming = call();
    ASSERT_TRUE(waitUntil([&] { return webcams.held(0); }, milliseconds(20000))) << streaming->errorOutput();

    const auto second = grab(out.file("second.yuv"));
    EXPECT_NE(second.exitStatus, 0);
    EXPECT_NE(second.err.find("/dev/video0: Device or resource busy"), std::string::npos) << second.err;
    const auto reading = worker(webcamId);
    EXPECT_EQ(reading.exitStatus, 1);
    const Json busy = Json::parse(reading.out);
    EXPECT_EQ(busy["errorKind"], "cameraBusy");
    EXPECT_EQ(busy["error"], "Kamera sedang dipakai aplikasi lain; probe tidak dimulai.");
    const auto listed = Json::parse(runLightwren({"inspect"}, webcams.environment()).out);
    EXPECT_EQ(listed["cameras"][0]["busy"], true);
    // The other webcam is another device: free.
    EXPECT_EQ(worker(sensorId).exitStatus, 0);

    streaming->signal(SIGINT);
    ASSERT_TRUE(streaming->waitFor(milliseconds(20000)).has_value());
    ASSERT_FALSE(webcams.held(0));
    const auto after = worker(webcamId);
    EXPECT_EQ(after.exitStatus, 0) << after.out;
}

// ffmpeg sets the format microseconds after its open, before a reading can let go: the reading yields
// all the same, so the call's next try works.
TEST_F(EmulatedWebcam, FfmpegStartingWhileAWorkerStreamsMakesTheWorkerLetGo) {
    StartedProgram reading(LIGHTWREN_EXECUTABLE, {"worker", "--camera-id", webcamId}, webcams.environment());
    ASSERT_TRUE(waitUntil([&] { return webcams.held(0); }, milliseconds(20000))) << reading.errorOutput();

    const auto first = grab(out.file("first.yuv"));
    const auto report = reading.waitFor(milliseconds(20000));
    ASSERT_TRUE(report.has_value());
    const Json result = Json::parse(report->out);
    if (first.exitStatus != 0) {
        EXPECT_NE(first.err.find("Device or resource busy"), std::string::npos) << first.err;
    }
    EXPECT_EQ(result["errorKind"], "cameraBusy") << report->out;
    EXPECT_EQ(result["error"], "Kamera dilepas untuk aplikasi lain; pengukuran dilewati.");
    EXPECT_FALSE(webcams.held(0));
    const auto retried = grab(out.file("retried.yuv"));
    EXPECT_EQ(retried.exitStatus, 0) << retried.err;
}

// What ffmpeg finds on the camera before it sets anything: the size the last program left.
std::string sizeFound(const ProgramResult& probe) {
    const std::string said = "Setting frame size to ";
    const auto at = probe.err.find(said);
    return at == std::string::npos
               ? probe.err
               : probe.err.substr(at + said.size(), probe.err.find('\n', at) - at - said.size());
}

TEST_F(EmulatedWebcam, ACameraKeepsWhatTheLastProgramSetAndAReadingPutsThatBack) {
    const std::vector<std::string> probe{"-loglevel", "debug", "-f", "v4l2", "-i", "/dev/video0",
                                         "-frames:v", "1",     "-f", "null", "-"};
    EXPECT_EQ(sizeFound(runFfmpeg(probe)), "1280x720");
    ASSERT_EQ(runFfmpeg({"-f", "v4l2", "-input_format", "mjpeg", "-video_size", "640x480", "-i",
                         "/dev/video0", "-frames:v", "1", "-f", "null", "-"})
                  .exitStatus,
              0);
    EXPECT_EQ(sizeFound(runFfmpeg(probe)), "640x480");
    const auto reading = worker(webcamId);
    ASSERT_EQ(reading.exitStatus, 0) << reading.out;
    EXPECT_EQ(Json::parse(reading.out)["cameraConfigurationRestored"], true);
    EXPECT_EQ(sizeFound(runFfmpeg(probe)), "640x480");
}

// The same webcam in this process, through the V4L2 backend's seam, as the unit tests read it.
Json readInProcess(camera::test::FakeNode webcam, const std::string& id) {
    auto fake = std::make_shared<camera::test::FakeV4l2System>();
    fake->addNode("/dev/video2", std::move(webcam));
    fake->addByIdLink(id, "/dev/video2");
    auto service = camera::makeV4l2CameraService(fake);
    std::FILE* err = std::tmpfile();
    const Json report = runCameraSession(
        Options::parse({"worker", "--camera-id", id}), *service, [&] { return service->device(id); }, err);
    std::fclose(err);
    return report;
}

TEST_F(EmulatedWebcam, InspectAndTheWorkerReadItAsTheInProcessWebcam) {
    const auto inspected = runLightwren({"inspect"}, webcams.environment());
    ASSERT_EQ(inspected.exitStatus, 0) << inspected.err;
    const Json cameras = Json::parse(inspected.out)["cameras"];
    ASSERT_EQ(cameras.size(), 2u) << "the metadata node is no camera: " << inspected.out;
    EXPECT_EQ(cameras[0]["name"], "HD Webcam C270");
    EXPECT_EQ(cameras[1]["name"], "Room Webcam");
    EXPECT_EQ(cameras[1]["exposureLockSupported"], true);

    const auto preloaded = worker(sensorId);
    ASSERT_EQ(preloaded.exitStatus, 0) << preloaded.out << preloaded.err;
    const Json across = Json::parse(preloaded.out);
    const Json here = readInProcess(camera::test::sensorWebcam(300, "Room Webcam"), sensorId);
    for (const char* field :
         {"camera", "capturePixelFormat", "captureWidth", "captureHeight", "configuredFPS", "exposureControl",
          "exposureTime", "gain", "cameraConfigurationRestored"}) {
        EXPECT_EQ(across[field], here[field]) << field;
    }
    EXPECT_NEAR(across["sceneLevel"].get<double>(), here["sceneLevel"].get<double>(),
                0.02 * here["sceneLevel"].get<double>());
}

TEST_F(EmulatedWebcam, AnUnpluggedWebcamGoesFromEveryProgramUntilItIsBack) {
    webcams.unplug(0);
    const Json gone = Json::parse(runLightwren({"inspect"}, webcams.environment()).out);
    ASSERT_EQ(gone["cameras"].size(), 1u);
    EXPECT_EQ(gone["cameras"][0]["name"], "Room Webcam");
    const auto missing = grab(out.file("missing.yuv"));
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_EQ(Json::parse(worker(webcamId).out)["errorKind"], "cameraGone");

    webcams.replug(0);
    EXPECT_EQ(Json::parse(runLightwren({"inspect"}, webcams.environment()).out)["cameras"].size(), 2u);
    EXPECT_EQ(grab(out.file("back.yuv")).exitStatus, 0);
    EXPECT_EQ(worker(webcamId).exitStatus, 0);
}

} // namespace
} // namespace lightwren::test

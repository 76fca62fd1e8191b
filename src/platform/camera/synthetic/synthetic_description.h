#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/synthetic/room_sensor.h"
#include "platform/json_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lightwren::camera {

struct SyntheticFormat {
    int width = 0;
    int height = 0;
    struct Range {
        double minFps = 0;
        double maxFps = 0;
    };
    std::vector<Range> ranges;
};

// Operations a test can make fail. Texts are the platform error a real camera would give.
struct SyntheticFailures {
    std::optional<std::string> makeInput;
    bool addInput = false;
    bool addVideoOutput = false;
    bool addPhotoOutput = false;
    std::optional<std::string> lock;
    int lockSucceedsFirst = 0; // locks that still succeed before `lock` applies
    bool startRunning = false;
    bool connection = false;                 // the video output gets no connection
    bool connectionMinFrameDuration = false; // the connection cannot limit the frame rate
    bool connectionMaxFrameDuration = false;
    std::optional<std::string> photo;
    bool photoBuffer = false; // photos arrive without a pixel buffer
    bool photoAnswer = false; // photo requests are never answered
    bool frameLock = false;   // frame buffers refuse to lock
    bool frameImage = false;  // frames arrive without an image
};

struct SyntheticCameraInfo {
    std::string id;
    std::string name;
    bool busy = false;
    // In use by another application while this file exists: a call that starts and ends.
    std::optional<std::filesystem::path> busyFile;
    bool continuousSupported = true;
    bool lockedSupported = true;
    ExposureMode exposureMode = ExposureMode::ContinuousAuto;
    std::vector<SyntheticFormat> formats;
    std::size_t activeFormat = 0;
    std::vector<FourCC> pixelFormats;
    std::vector<FourCC> photoPixelFormats;
    std::vector<SessionPreset> sessionPresets;
    // A constant luma, or a file holding one that is read for every frame; lux with a sensor.
    std::variant<double, std::filesystem::path> scene = 0.5;
    // A sensor with exposure time and gain controls and an automatic exposure that sees lux.
    std::optional<RoomSensor> sensor;
    SyntheticFailures failures;
    // Where the camera writes its settings after each change, so a test can read back what a
    // process left behind.
    std::optional<std::filesystem::path> settingsFile;
};

enum class PromptAnswer { Grant, Deny, None };

struct SyntheticDescription {
    PermissionStatus permission = PermissionStatus::Authorized;
    PromptAnswer promptAnswer = PromptAnswer::Grant;
    double promptDelaySeconds = 0;
    std::vector<SyntheticCameraInfo> cameras;
};

// Strict: unknown members and wrong types are refused, so a typo cannot silently change a test.
// Relative scene paths are taken from `baseDirectory`. Throws CameraSourceError naming the member
// at fault.
SyntheticDescription parseSyntheticDescription(const Json& description,
                                               const std::filesystem::path& baseDirectory);
SyntheticDescription loadSyntheticDescription(const std::filesystem::path& path);

// A scene luma from its file text: one number in 0..maximum, blanks around it allowed.
std::optional<double> parseSceneText(std::string_view text, double maximum = 1.0);

// The most light a lux scene may hold.
constexpr double maximumLux = 1e6;

} // namespace lightwren::camera

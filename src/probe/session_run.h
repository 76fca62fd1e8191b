#pragma once

#include "platform/camera/camera_service.h"
#include "platform/error.h"
#include "platform/json_text.h"
#include "probe/options.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace lightwren {

// Chooses, checks and authorizes the run's camera; throws with the run's error text.
using CameraChooser = std::function<std::shared_ptr<camera::CameraDevice>()>;

// A `sample` run in one of the single-session capture modes: set the camera up, measure the window,
// restore the camera and build the report. Whatever happens, the camera is put back before this
// returns or throws; a restore that cannot take the lock is reported on `err` only.
Json runCameraSession(const Options& options, camera::CameraService& service,
                      const CameraChooser& chooseCamera, std::FILE* err = stderr);

// A run's failure with the kind the application waits out: a session that let the camera go for
// another program, a camera unplugged meanwhile or one another program now streams. The run had
// already stopped its own stream, so the device answers for others only.
Error classifiedFailure(const std::string& text, FailureKind kind, const camera::CaptureSession& session,
                        const camera::CameraDevice* device);

// `baseline`: the same window and metrics with no camera opened.
Json runBaselineSession(const Options& options);

// Fewest samples a `sample` window must yield: seconds x 0.5 for video, seconds / 10 for photos,
// truncated, and never none at all.
int minimumSamples(double seconds, bool photo);

} // namespace lightwren

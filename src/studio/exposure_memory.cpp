#include "studio/exposure_memory.h"

#include "platform/json_text.h"
#include "platform/state_file.h"
#include "platform/utf8_text.h"

#include <cmath>
#include <cstring>
#include <iostream>

namespace lightwren {

namespace {

// Far beyond a few cameras' entries; a bigger file is not ours.
constexpr std::size_t sizeLimit = 64 * 1024;
// A user has a handful of cameras; past this the file stops growing.
constexpr std::size_t cameraLimit = 32;
// What the worker accepts as a hint.
constexpr double shortestExposure = 1;
constexpr double longestExposure = 100000;

bool plausible(double exposure) {
    return std::isfinite(exposure) && exposure >= shortestExposure && exposure <= longestExposure;
}

} // namespace

ExposureMemory::ExposureMemory(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    load();
}

std::filesystem::path ExposureMemory::standardFile() {
    return state_file::folder() / "camera-exposures.json";
}

std::optional<double> ExposureMemory::exposure(const std::string& camera) const {
    const auto found = exposures_.find(camera);
    if (found == exposures_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ExposureMemory::keep(const std::string& camera, std::optional<double> exposure) {
    if (exposure && !plausible(*exposure)) {
        exposure.reset();
    }
    const auto found = exposures_.find(camera);
    if (!exposure) {
        if (found == exposures_.end()) {
            return;
        }
        exposures_.erase(found);
    } else if (found != exposures_.end()) {
        if (found->second == *exposure) {
            return;
        }
        found->second = *exposure;
    } else {
        if (exposures_.size() >= cameraLimit) {
            exposures_.erase(exposures_.begin());
        }
        exposures_.emplace(camera, *exposure);
    }
    save();
}

void ExposureMemory::load() {
    if (!file_) {
        return;
    }
    std::optional<std::string> text;
    try {
        text = state_file::read(*file_, sizeLimit);
    } catch (const state_file::Unusable&) {
        return;
    } catch (const state_file::SystemFailure&) {
        return;
    }
    if (!text) {
        return;
    }
    const Json document = Json::parse(*text, nullptr, false);
    if (!document.is_object() || !document.contains("exposures") || !document["exposures"].is_object()) {
        return;
    }
    for (const auto& [camera, exposure] : document["exposures"].items()) {
        if (camera.empty() || !exposure.is_number() || !plausible(exposure.get<double>())) {
            continue;
        }
        if (exposures_.size() == cameraLimit) {
            break;
        }
        exposures_.emplace(camera, exposure.get<double>());
    }
}

void ExposureMemory::save() {
    if (!file_) {
        return;
    }
    Json exposures = Json::object();
    for (const auto& [camera, exposure] : exposures_) {
        // An id that JSON cannot hold as it is stays in memory only.
        if (validUtf8(camera) == camera) {
            exposures[camera] = exposure;
        }
    }
    try {
        state_file::replace(*file_, json_text::serialize(Json{{"exposures", exposures}}) + "\n");
    } catch (const state_file::SystemFailure& failure) {
        // Only the next session's first reading is slower for it; said once, not at every reading.
        if (!saveFailureSaid_) {
            saveFailureSaid_ = true;
            std::cerr << "lightwren: could not keep the camera's exposure in " << file_->string() << ": "
                      << std::strerror(failure.error) << '\n';
        }
    }
}

} // namespace lightwren

/*
 * Gives the camera tests a reference brightness, recorders for delivered frames and photos, and
 * short ways to build a synthetic service. Each delegate callback stores its arguments under the
 * recorder's mutex and signals its condition variable; the test thread waits on the same pair,
 * which is how results cross from the delivering thread. The service is parsed from JSON text,
 * which oneCamera can assemble for the single-camera case.
 */
#include "support/camera_test_support.h"

#include "platform/clock.h"

namespace lightwren::camera::test {

std::optional<double> wholeFrameLuma(PixelBuffer& buffer) {
    if (!buffer.lock()) {
        return std::nullopt;
    }
    double sum = 0;
    double count = 0;
    const FourCC format = buffer.pixelFormat();
    if (format == pixelFormatBGRA) {
        for (int y = 0; y < buffer.height(); ++y) {
            const std::uint8_t* row =
                buffer.baseAddress() + static_cast<std::size_t>(y) * buffer.bytesPerRow();
            for (int x = 0; x < buffer.width(); ++x) {
                const std::uint8_t* pixel = row + 4 * x;
                // Bytes lie in B, G, R, A order, so pixel[2] is red. The weights add up to 1, so a
                // white pixel (255, 255, 255) gives 1.0.
                sum += (0.2126 * pixel[2] + 0.7152 * pixel[1] + 0.0722 * pixel[0]) / 255.0;
                ++count;
            }
        }
    } else if (format == pixelFormat420f || format == pixelFormat420v) {
        for (int y = 0; y < buffer.planeHeight(0); ++y) {
            const std::uint8_t* row =
                buffer.planeBaseAddress(0) + static_cast<std::size_t>(y) * buffer.planeBytesPerRow(0);
            for (int x = 0; x < buffer.planeWidth(0); ++x) {
                // Video range puts black at 16 and white at 235: 16 gives 0 and 235 gives 219 /
                // 219 = 1, while bytes outside that range land below 0 or above 1. Full range
                // divides by 255.
                sum += format == pixelFormat420v ? (row[x] - 16.0) / 219.0 : row[x] / 255.0;
                ++count;
            }
        }
    }
    buffer.unlock();
    // A pixel format handled by neither branch and a frame without pixels both leave count at 0
    // and end here, before the division.
    if (count == 0) {
        return std::nullopt;
    }
    return sum / count;
}

void RecordingDelegate::didOutputFrame(const std::shared_ptr<PixelBuffer>& buffer) {
    const auto luma = buffer ? wholeFrameLuma(*buffer) : std::nullopt;
    // Notified under the lock, so a waiter cannot return and destroy this delegate mid-call.
    std::lock_guard lock(mutex_);
    frames_.push_back({keepBuffers ? buffer : nullptr, buffer != nullptr, luma, std::this_thread::get_id(),
                       clock::uptime()});
    arrived_.notify_all();
}

std::vector<RecordingDelegate::Frame> RecordingDelegate::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t RecordingDelegate::count() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

bool RecordingDelegate::waitFor(std::size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    // The total since construction is compared, before any sleep too, so frames that came before
    // the call count.
    return arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return frames_.size() >= count; });
}

void RecordingPhotoDelegate::didFinishProcessingPhoto(const std::shared_ptr<PixelBuffer>& buffer,
                                                      const std::optional<std::string>& error) {
    std::lock_guard lock(mutex_);
    photos_.push_back({buffer, error, std::this_thread::get_id()});
    arrived_.notify_all();
}

std::optional<RecordingPhotoDelegate::Photo> RecordingPhotoDelegate::waitForPhoto(double seconds) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !photos_.empty(); })) {
        return std::nullopt;
    }
    auto photo = photos_.front();
    // Taking the photo out makes repeated calls hand out photos in order of arrival.
    photos_.erase(photos_.begin());
    return photo;
}

std::unique_ptr<SyntheticCameraService> syntheticService(const std::string& json, const std::string& base) {
    return std::make_unique<SyntheticCameraService>(parseSyntheticDescription(Json::parse(json), base));
}

std::string oneCamera(const std::string& extraMembers, const std::string& topMembers) {
    std::string camera = R"({"id": "cam-1", "name": "Test Camera",
        "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}])";
    // Both arguments are bare JSON members without outer braces or a trailing comma, since the
    // separators are added here.
    if (!extraMembers.empty()) {
        camera += ", " + extraMembers;
    }
    camera += "}";
    std::string top = "{";
    if (!topMembers.empty()) {
        top += topMembers + ", ";
    }
    return top + R"("cameras": [)" + camera + "]}";
}

} // namespace lightwren::camera::test

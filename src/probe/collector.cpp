/*
 * Measures camera buffers into luma samples within a time window and hands out copies of the
 * results. Video frames are thinned by a minimum spacing, while photos skip the spacing and wake a
 * waiting caller through a semaphore. Both go through one measuring routine, which also records
 * the size and format of the output. The video callback changes state directly and so must already
 * run on the queue; the photo callback and the window operations enter the queue themselves.
 */
#include "probe/collector.h"

#include "luma/frame_luma.h"
#include "platform/camera/frame_duration_connection.h"
#include "platform/clock.h"
#include "platform/signal_watch.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace lightwren {
namespace {

using camera::PixelBuffer;

// Releases a successful lock on every path out of a measurement.
class BufferLock {
public:
    explicit BufferLock(PixelBuffer& buffer) : buffer_(buffer), locked_(buffer.lock()) {}
    ~BufferLock() {
        if (locked_) {
            buffer_.unlock();
        }
    }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    bool locked() const { return locked_; }

private:
    PixelBuffer& buffer_;
    bool locked_;
};

// The bytes a buffer vouches for: rows x bytes per row; nothing when that cannot be addressed.
std::optional<std::span<const std::uint8_t>> byteView(const std::uint8_t* start, int rows,
                                                      std::size_t rowBytes) {
    // A negative row count would become huge as size_t, and callers later cast rowBytes to a
    // signed 64-bit stride, so both are refused before the multiplication.
    if (rows < 0 || rowBytes > static_cast<std::size_t>(INT64_MAX)) {
        return std::nullopt;
    }
    std::size_t size = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(rows), rowBytes, &size)) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(start, size);
}

} // namespace

// An empty function falls back to the system uptime. uptime_ has to be set before the body runs,
// because now() calls it.
Collector::Collector(Uptime uptime) : uptime_(uptime ? std::move(uptime) : Uptime(clock::uptime)) {
    started_ = now();
}

Collector::~Collector() = default;

double Collector::now() const {
    return uptime_();
}

void Collector::didOutputFrame(const std::shared_ptr<PixelBuffer>& buffer) {
    // Counted before any check, so a frame that is null, too early or unreadable still shows that
    // the camera delivers. The count can exceed the number of samples.
    ++receivedFrames_;
    const double elapsed = now() - started_;
    // With a spacing of 0.9, frames at 0.0, 0.5 and 1.0 seconds give samples at 0.0 and 1.0. The
    // first frame of a window is due because lastSample_ starts at minus infinity.
    const bool due = elapsed - lastSample_ >= spacing_;
    if (!buffer || (!due && !watching_)) {
        return;
    }
    const auto luma = measureFrame(*buffer);
    // lastSample_ stays as it was, so the next frame is still due instead of waiting out another
    // spacing.
    if (!luma) {
        return;
    }
    if (watching_) {
        latestFrame_ = Frame{latestFrame_.number + 1, *luma, buffer->captureTime().value_or(clock::uptime())};
    }
    if (due) {
        samples_.push_back(Sample{elapsed, *luma});
        lastSample_ = elapsed;
    }
}

void Collector::watchFrames(bool watch) {
    // Switching off keeps latestFrame_, so a window can still be opened from it afterwards.
    queue_.sync([&] { watching_ = watch; });
}

Collector::Frame Collector::latestFrame() {
    Frame frame;
    queue_.sync([&] { frame = latestFrame_; });
    return frame;
}

void Collector::didFinishProcessingPhoto(const std::shared_ptr<PixelBuffer>& buffer,
                                         const std::optional<std::string>& error) {
    queue_.sync([&] {
        if (error) {
            photoError_ = *error;
        } else if (!buffer) {
            photoError_ = "Foto tidak menyediakan pixel buffer.";
        } else {
            ++receivedFrames_;
            // collectLuma returns nothing; a sample count that did not grow is how an unreadable
            // photo is noticed.
            const std::size_t before = samples_.size();
            // Photos are requested seconds apart; no spacing applies to them.
            collectLuma(*buffer, now() - started_);
            if (samples_.size() == before) {
                photoError_ = "Pixel buffer foto tidak dapat dibaca.";
            }
        }
    });
    // Released after the queue block, so a woken waiter finds the sample or the error in place.
    // The semaphore keeps a release that comes before the wait.
    photoReady_.release();
}

void Collector::startWindow() {
    samples_.clear();
    started_ = now();
    // Makes the next frame due at once. The spacing itself, the latest frame and the photo error
    // are left alone.
    lastSample_ = -std::numeric_limits<double>::infinity();
    receivedFrames_ = 0;
}

void Collector::reset() {
    queue_.sync([this] { startWindow(); });
}

void Collector::resetFromLatestFrame() {
    queue_.sync([this] {
        startWindow();
        // Number 0 means no watched frame was measured yet, and the window then starts empty.
        // Otherwise the frame counts as taken at time 0, so the next sample waits a full spacing
        // after it.
        if (latestFrame_.number > 0) {
            samples_.push_back(Sample{0, latestFrame_.luma});
            lastSample_ = 0;
            receivedFrames_ = 1;
        }
    });
}

void Collector::setFramePeriod(double seconds) {
    // A slack of 0.1 gives a spacing of 0.9, so a frame arriving slightly early is not skipped
    // until the following one.
    queue_.sync([&] { spacing_ = 1.0 - camera::spacingSlack(seconds); });
}

void Collector::clearPhotoError() {
    queue_.sync([this] { photoError_.reset(); });
}

std::optional<std::string> Collector::photoError() {
    std::optional<std::string> error;
    queue_.sync([&] { error = photoError_; });
    return error;
}

Collector::Result Collector::result() {
    Result result;
    queue_.sync([&] { result = Result{samples_, receivedFrames_}; });
    return result;
}

Collector::Output Collector::output() {
    Output output;
    queue_.sync([&] { output = Output{outputWidth_, outputHeight_, outputPixelFormat_}; });
    return output;
}

bool Collector::waitForPhoto(double seconds) {
    return signal_watch::waitFor(seconds, [this](auto slice) { return photoReady_.try_acquire_for(slice); });
}

void Collector::collectLuma(PixelBuffer& buffer, double elapsed) {
    if (const auto luma = measureFrame(buffer)) {
        samples_.push_back(Sample{elapsed, *luma});
        lastSample_ = elapsed;
    }
}

std::optional<double> Collector::measureFrame(PixelBuffer& buffer) {
    // Held until the function returns, because the luma calls read the buffer's memory directly
    // through the views below.
    const BufferLock lock(buffer);
    if (!lock.locked()) {
        return std::nullopt;
    }
    const camera::FourCC format = buffer.pixelFormat();
    outputWidth_ = buffer.width();
    outputHeight_ = buffer.height();

    std::optional<double> luma;
    const char* formatText = nullptr;
    // Both formats keep their luma in plane 0, so the colour plane is never read. They differ only
    // in the value range, passed on as videoRange. The row bytes go along separately from the
    // width, since rows may be padded.
    if (format == camera::pixelFormat420f || format == camera::pixelFormat420v) {
        if (buffer.planeCount() == 0 || buffer.planeBaseAddress(0) == nullptr) {
            return std::nullopt;
        }
        const bool videoRange = format == camera::pixelFormat420v;
        const std::size_t rowBytes = buffer.planeBytesPerRow(0);
        if (const auto view = byteView(buffer.planeBaseAddress(0), buffer.planeHeight(0), rowBytes)) {
            luma = meanLumaPlane(*view, buffer.planeWidth(0), buffer.planeHeight(0),
                                 static_cast<std::int64_t>(rowBytes), videoRange);
        }
        formatText = videoRange ? "420v" : "420f";
    } else if (format == camera::pixelFormatBGRA) {
        if (buffer.baseAddress() == nullptr) {
            return std::nullopt;
        }
        const std::size_t rowBytes = buffer.bytesPerRow();
        if (const auto view = byteView(buffer.baseAddress(), outputHeight_, rowBytes)) {
            luma = meanLuma(*view, outputWidth_, outputHeight_, static_cast<std::int64_t>(rowBytes));
        }
        formatText = "BGRA";
    } else {
        return std::nullopt;
    }
    outputPixelFormat_ = formatText;
    return luma;
}

} // namespace lightwren

/*
 * Streams a webcam through memory-mapped kernel buffers and hands converted frames to a video
 * delegate and, on request, to photo delegates. Starting reads the camera's current format, maps
 * and queues the buffers and spawns a thread; that thread dequeues a buffer, converts it for
 * waiting photos and then for the video output, and queues it again. A stop joins the thread
 * before the buffers are freed, and a settings change wraps the same stop and start around itself.
 * `mutex_` guards the session's setup and `photoMutex_` the photo requests and their queue; where
 * both are held, `mutex_` is taken first.
 */
#include "platform/camera/v4l2/v4l2_session.h"

#include "platform/camera/frame_duration_connection.h"
#include "platform/camera/video_output_state.h"
#include "platform/clock.h"
#include "platform/serial_queue.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <linux/videodev2.h>

namespace lightwren::camera {
namespace {

// What is asked of the driver, which may grant a different number; the setup loop goes by the
// count it returns.
constexpr std::uint32_t bufferCount = 3;
// The stream thread looks at its stop flag at least this often.
constexpr int pollMilliseconds = 100;
// At most two video frames can be with the consumer at once; further ones are dropped until a
// buffer comes back.
constexpr std::size_t framePoolCapacity = 2;

const std::vector<FourCC> convertibleOutputs{pixelFormat420v, pixelFormat420f, pixelFormatBGRA};

bool offered(FourCC format) {
    return std::find(convertibleOutputs.begin(), convertibleOutputs.end(), format) !=
           convertibleOutputs.end();
}

// Takes a positive errno. The system wrapper returns failures negated, so callers pass `-status`.
std::string errorText(int error) {
    return std::strerror(error);
}

class V4l2Input final : public DeviceInput {
public:
    explicit V4l2Input(std::shared_ptr<V4l2Device> device) : device_(std::move(device)) {}
    std::shared_ptr<CameraDevice> device() const override { return device_; }
    const std::shared_ptr<V4l2Device>& v4l2Device() const { return device_; }

private:
    std::shared_ptr<V4l2Device> device_;
};

} // namespace

class V4l2VideoOutput final : public VideoOutputState {
public:
    std::vector<FourCC> availableVideoPixelFormatTypes() const override { return convertibleOutputs; }
};

// Forwards photo requests to the session it is attached to. The session pointer is not owned: the
// session sets it in `addOutput` and clears it in its destructor.
class V4l2PhotoOutput final : public PhotoOutput {
public:
    std::vector<FourCC> availablePhotoPixelFormatTypes() const override { return convertibleOutputs; }
    void capturePhoto(FourCC pixelFormat, PhotoDelegate* delegate) override {
        if (!offered(pixelFormat)) {
            throw CameraError("The photo output does not offer the pixel format " + fourCCText(pixelFormat) +
                              ".");
        }
        // Held through `requestPhoto` too, so a session being destroyed waits in `attach(nullptr)`
        // until a request under way is done with it.
        std::lock_guard lock(mutex_);
        if (session_ == nullptr) {
            throw CameraError("The photo output is not part of a capture session.");
        }
        session_->requestPhoto(pixelFormat, delegate);
    }
    void attach(V4l2Session* session) {
        std::lock_guard lock(mutex_);
        session_ = session;
    }

private:
    std::mutex mutex_;
    V4l2Session* session_ = nullptr;
};

// The in-flight counter is shared because the closures on the delegate's queue hold it too and may
// run after the session has moved on.
V4l2Session::V4l2Session()
    : pool_(FramePool::create(framePoolCapacity)), inFlight_(std::make_shared<std::atomic<int>>(0)) {}

// Stopping comes first because it answers the open photo requests through `photoQueue_`. The
// output is detached before the queue goes, so a later `capturePhoto` throws instead of reaching a
// dying session.
V4l2Session::~V4l2Session() {
    stopRunning();
    if (photo_) {
        photo_->attach(nullptr);
    }
    photoQueue_.reset();
}

std::shared_ptr<DeviceInput> V4l2Session::makeInput(const std::shared_ptr<CameraDevice>& device) {
    auto webcam = std::dynamic_pointer_cast<V4l2Device>(device);
    if (!webcam) {
        throw CameraError("The device is not a V4L2 camera.");
    }
    webcam->descriptor(); // opening is what can fail here
    return std::make_shared<V4l2Input>(std::move(webcam));
}

bool V4l2Session::canAddInput(const DeviceInput& input) const {
    std::lock_guard lock(mutex_);
    // One camera per session, and it must come from `makeInput`; `addInput` relies on this type
    // check for its `static_cast`.
    return !device_ && dynamic_cast<const V4l2Input*>(&input) != nullptr;
}

void V4l2Session::addInput(const std::shared_ptr<DeviceInput>& input) {
    if (!input || !canAddInput(*input)) {
        throw CameraError("The input cannot be added to the capture session.");
    }
    std::lock_guard lock(mutex_);
    device_ = static_cast<const V4l2Input&>(*input).v4l2Device();
    if (video_) {
        video_->connect(true, true);
    }
}

std::shared_ptr<VideoOutput> V4l2Session::makeVideoOutput() {
    return std::make_shared<V4l2VideoOutput>();
}

std::shared_ptr<PhotoOutput> V4l2Session::makePhotoOutput() {
    return std::make_shared<V4l2PhotoOutput>();
}

bool V4l2Session::canAddOutput(const CaptureOutput& output) const {
    std::lock_guard lock(mutex_);
    if (dynamic_cast<const V4l2VideoOutput*>(&output) != nullptr) {
        return !video_;
    }
    return dynamic_cast<const V4l2PhotoOutput*>(&output) != nullptr && !photo_;
}

void V4l2Session::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    if (!output || !canAddOutput(*output)) {
        throw CameraError("The output cannot be added to the capture session.");
    }
    std::shared_ptr<V4l2PhotoOutput> photo;
    {
        std::lock_guard lock(mutex_);
        if (auto video = std::dynamic_pointer_cast<V4l2VideoOutput>(output)) {
            video_ = std::move(video);
            if (device_) {
                video_->connect(true, true);
            }
            return;
        }
        photo_ = photo = std::dynamic_pointer_cast<V4l2PhotoOutput>(output);
    }
    // Outside the session's lock: a photo request takes the two locks the other way round.
    photo->attach(this);
}

// Failures are not thrown but kept as text for `startError`, which a new attempt clears first. A
// call while `running_` is set changes nothing.
void V4l2Session::startRunning() {
    std::lock_guard lock(mutex_);
    if (running_) {
        return;
    }
    startError_.reset();
    if (!device_) {
        startError_ = "The capture session has no camera.";
        return;
    }
    try {
        startStreaming();
    } catch (const CameraError& error) {
        startError_ = error.what();
        return;
    }
    running_ = true;
    // Attached only once streaming is up, so a failed start does not leave the device calling into
    // a session that is not running.
    device_->attachStream(this);
}

bool V4l2Session::isRunning() const {
    std::lock_guard lock(mutex_);
    // A lost stream leaves `running_` set, so that `stopRunning` still joins the thread and cleans
    // up; `lost_` is what makes the session report itself as stopped.
    return running_ && !lost_;
}

std::optional<std::string> V4l2Session::startError() const {
    std::lock_guard lock(mutex_);
    return startError_;
}

int V4l2Session::skippedFrames() const {
    return skipped_.load();
}

void V4l2Session::stopRunning() {
    SerialQueue* queue = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        device_->attachStream(nullptr);
        stopStreaming();
        running_ = false;
        if (video_) {
            // Only noted here and waited on after the lock is released: a delegate that asks this
            // session something from its queue would otherwise block against the stop waiting for
            // it.
            queue = video_->target().queue;
        }
    }
    std::vector<PhotoRequest> unanswered;
    {
        std::lock_guard lock(photoMutex_);
        // The stream thread has been joined and `running_` is false, so neither a retry nor a new
        // request can add to the list after this swap.
        unanswered.swap(photoRequests_);
    }
    for (const auto& request : unanswered) {
        answerPhoto(request.delegate, nullptr,
                    std::string("The capture session stopped before the photo was taken."));
    }
    // Frames already handed to the delegate's queue are delivered before this returns.
    if (queue != nullptr) {
        queue->sync([] {});
    }
}

// The caller holds `mutex_`. Pending changes go first, because the format is read back and the
// buffers are sized from whatever the camera is set to by then.
void V4l2Session::startStreaming() {
    device_->applyPendingChanges();
    auto& system = device_->system();
    const int fd = device_->descriptor();
    const std::string& name = device_->info().name;

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    int status = system.ioctl(fd, VIDIOC_G_FMT, &format);
    if (status != 0) {
        throw CameraError(name + ": cannot read the format (" + errorText(-status) + ").");
    }
    const auto& pix = format.fmt.pix;
    if (!isConvertibleNativeFormat(pix.pixelformat)) {
        throw CameraError(name + ": the camera streams a pixel format that cannot be converted.");
    }
    native_ = {};
    native_.fourcc = pix.pixelformat;
    native_.width = static_cast<int>(pix.width);
    native_.height = static_cast<int>(pix.height);
    native_.bytesPerLine = pix.bytesperline;
    // Without an explicit quantization the colour space decides: JPEG means full range, anything
    // else is taken as limited.
    native_.fullRange =
        pix.quantization == V4L2_QUANTIZATION_FULL_RANGE ||
        (pix.quantization == V4L2_QUANTIZATION_DEFAULT && pix.colorspace == V4L2_COLORSPACE_JPEG);
    const double period = device_->framePeriod();
    // An unknown period arrives as NaN and falls back to 30 frames a second, so the pacing in
    // `handleFrame` has a usable number.
    framePeriod_ = std::isfinite(period) && period > 0 ? period : 1.0 / 30.0;

    v4l2_requestbuffers request{};
    request.count = bufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    status = system.ioctl(fd, VIDIOC_REQBUFS, &request);
    if (status == -EBUSY) {
        throw CameraError(name + ": the camera is in use by another application (" + errorText(EBUSY) + ").");
    }
    // A driver can report success and still grant no buffers; that case has no error code of its
    // own and is reported as out of memory.
    if (status != 0 || request.count == 0) {
        throw CameraError(name + ": cannot get capture buffers (" +
                          errorText(status != 0 ? -status : ENOMEM) + ").");
    }
    try {
        for (std::uint32_t index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            status = system.ioctl(fd, VIDIOC_QUERYBUF, &buffer);
            if (status != 0) {
                throw CameraError(name + ": cannot query a capture buffer (" + errorText(-status) + ").");
            }
            void* address = system.mmap(fd, buffer.length, buffer.m.offset);
            if (address == nullptr) {
                throw CameraError(name + ": cannot map a capture buffer.");
            }
            // Recorded before queueing, so the cleanup also knows a buffer whose queueing fails.
            // Entries are added in index order, which lets the stream thread look a dequeued
            // buffer up by its index.
            mapped_.push_back({address, buffer.length});
            status = system.ioctl(fd, VIDIOC_QBUF, &buffer);
            if (status != 0) {
                throw CameraError(name + ": cannot queue a capture buffer (" + errorText(-status) + ").");
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        status = system.ioctl(fd, VIDIOC_STREAMON, &type);
        if (status == -EBUSY) {
            throw CameraError(name + ": the camera is in use by another application (" + errorText(EBUSY) +
                              ").");
        }
        if (status != 0) {
            throw CameraError(name + ": cannot start streaming (" + errorText(-status) + ").");
        }
    } catch (...) {
        stopStreaming();
        throw;
    }
    // These are reset before the thread exists: the previous stop left `stopStream_` true, and the
    // loop would end at once.
    stopStream_ = false;
    lost_ = false;
    yielded_ = false;
    skipped_ = 0;
    // So far in the past that the first frame passes whatever minimum spacing the connection has.
    lastDelivered_ = -1e300;
    // Every open of ours came before this; an open from now on is another program's, say a call.
    watch_ = system.watchOpens(device_->info().path);
    stream_ = std::thread([this, fd] { streamLoop(fd); });
}

// Also cleans up after a start that failed halfway, when there may be no thread or watch yet. The
// caller holds `mutex_` while joining, so the stream thread must never take that lock. An idle
// thread notices the flag within one poll, about 100 ms.
void V4l2Session::stopStreaming() {
    stopStream_ = true;
    if (stream_.joinable()) {
        stream_.join();
    }
    auto& system = device_->system();
    // Closed after the join, since the loop waits on this descriptor as well.
    if (watch_ >= 0) {
        system.closeWatch(watch_);
        watch_ = -1;
    }
    // A stream that gave the camera away has nothing left to free, and opening the node again
    // would only disturb the program now using it.
    if (!yielded_) {
        freeBuffers(device_->descriptor());
    }
}

// The order matters: streaming stops so the driver no longer writes, the mappings go, and a
// request for zero buffers then frees the driver's memory. Results are ignored because this also
// runs for streams that never started or whose camera is gone.
void V4l2Session::freeBuffers(int fd) {
    auto& system = device_->system();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    system.ioctl(fd, VIDIOC_STREAMOFF, &type);
    for (const auto& buffer : mapped_) {
        system.munmap(buffer.address, buffer.length);
    }
    mapped_.clear();
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    system.ioctl(fd, VIDIOC_REQBUFS, &release);
}

// Runs on the stream thread. The buffers are freed while the descriptor is still open; `yielded_`
// then keeps `stopStreaming` from opening the node again.
void V4l2Session::yieldToAnotherApplication(int fd) {
    freeBuffers(fd);
    device_->releaseDescriptor();
    yielded_ = true;
    lost_ = true;
}

// The change runs with `mutex_` held, so it must not call back into the session. Its exceptions
// reach the caller whether or not a stream was running.
void V4l2Session::restartAround(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    // A camera given away to another program is not taken back.
    if (!running_ || yielded_) {
        change();
        return;
    }
    stopStreaming();
    try {
        change();
        startStreaming();
    } catch (const std::exception& error) {
        // Streaming on with half-applied settings would measure the wrong thing: the session ends
        // here and says why; whoever changed the camera puts its settings back.
        running_ = false;
        startError_ = error.what();
        // With `running_` false a later `stopRunning` returns early, so the device has to be
        // detached here.
        device_->attachStream(nullptr);
        throw;
    }
}

// A monotonic driver stamp is on the clock uptime reads; any other stamp cannot be compared with it,
// and the frame was captured no later than it was dequeued.
namespace {
double captureTime(const v4l2_buffer& buffer) {
    const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    // A stamp of zero counts as not filled in. Otherwise 12 s and 250000 µs become 12.25.
    if (monotonic && (buffer.timestamp.tv_sec != 0 || buffer.timestamp.tv_usec != 0)) {
        return static_cast<double>(buffer.timestamp.tv_sec) +
               static_cast<double>(buffer.timestamp.tv_usec) / 1e6;
    }
    return clock::uptime();
}
} // namespace

// The wait yields 2 when another program opened the camera, a negative value on failure, 0 when
// the time ran out and otherwise a frame. Leaving the loop early only sets flags; the thread is
// joined by the next `stopStreaming`.
void V4l2Session::streamLoop(int fd) {
    auto& system = device_->system();
    while (!stopStream_) {
        const int ready = system.waitForFrame(fd, watch_, pollMilliseconds);
        if (ready == 2) {
            yieldToAnotherApplication(fd);
            return;
        }
        if (ready < 0) {
            lost_ = true; // unplugged or failed: the session is no longer running
            return;
        }
        if (ready == 0) {
            continue;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        const int status = system.ioctl(fd, VIDIOC_DQBUF, &buffer);
        if (status == -EAGAIN) {
            continue;
        }
        // The index comes from the driver and selects a mapping below, so one out of range ends
        // the stream.
        if (status != 0 || buffer.index >= mapped_.size()) {
            lost_ = true;
            return;
        }
        // An empty or flagged buffer holds no image, whatever bytes the driver left in it.
        if (buffer.bytesused == 0 || (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) {
            ++skipped_;
        } else {
            NativeFrame frame = native_;
            frame.data = static_cast<const std::uint8_t*>(mapped_[buffer.index].address);
            // Never reads past the mapping: a claimed 700000 bytes in a 614400 byte buffer counts
            // as 614400.
            frame.size = std::min<std::size_t>(buffer.bytesused, mapped_[buffer.index].length);
            handleFrame(frame, captureTime(buffer));
        }
        // Given back only after `handleFrame` returns, because the frame points straight into the
        // mapped memory, which the driver may overwrite once it is queued.
        if (system.ioctl(fd, VIDIOC_QBUF, &buffer) != 0) {
            lost_ = true;
            return;
        }
    }
}

// Photos are served first and from any usable frame, so the video output's pacing and late-frame
// rules below do not delay them.
void V4l2Session::handleFrame(const NativeFrame& frame, double captured) {
    std::vector<PhotoRequest> photos;
    {
        std::lock_guard lock(photoMutex_);
        // Taken out in one go, so new requests need not wait for the conversions and `answerPhoto`
        // can take the same lock.
        photos.swap(photoRequests_);
    }
    std::vector<PhotoRequest> retry;
    for (const auto& request : photos) {
        const auto [planeWidth, planeHeight] =
            lumaPlaneSize(frame, request.pixelFormat, frame.width, frame.height);
        // A buffer of its own rather than one from the pool, so a photo succeeds even when the
        // video consumer holds the whole pool.
        auto photo = std::make_shared<FrameBuffer>(request.pixelFormat, frame.width, frame.height, planeWidth,
                                                   planeHeight);
        if (!converter_.convert(frame, *photo)) {
            retry.push_back(request); // a damaged frame is no photo: take the next one
            continue;
        }
        answerPhoto(request.delegate, std::move(photo), std::nullopt);
    }
    if (!retry.empty()) {
        std::lock_guard lock(photoMutex_);
        // Back at the front to keep the order: if A and B failed while C came in, the next frame
        // serves A, B, C.
        photoRequests_.insert(photoRequests_.begin(), retry.begin(), retry.end());
    }

    if (!video_) {
        return;
    }
    const auto target = video_->target();
    if (target.delegate == nullptr || target.queue == nullptr) {
        return;
    }
    const double now = clock::uptime();
    // The slack keeps jitter from dropping a frame that comes slightly early: with a minimum of
    // 0.1 s and a slack of 0.01 s, frames pass from 0.09 s after the last delivery.
    if (target.connectionMinimum.isValid() &&
        now - lastDelivered_ < target.connectionMinimum.seconds() - spacingSlack(framePeriod_)) {
        return;
    }
    // Counts frames handed to the queue whose delegate call has not finished; with late frames
    // discarded, there is at most one.
    if (target.discardLate && inFlight_->load() > 0) {
        return;
    }
    const int width = target.settings.width.value_or(frame.width);
    const int height = target.settings.height.value_or(frame.height);
    const auto [planeWidth, planeHeight] = lumaPlaneSize(frame, target.settings.pixelFormat, width, height);
    std::shared_ptr<FrameBuffer> buffer =
        pool_->acquire(target.settings.pixelFormat, width, height, planeWidth, planeHeight);
    if (!buffer) {
        return; // the consumer still holds every buffer: a late frame
    }
    if (!converter_.convert(frame, *buffer)) {
        // Not delivered, so the pacing lets the next frame through at once.
        ++skipped_;
        return;
    }
    buffer->setCaptureTime(captured);
    lastDelivered_ = now;
    // Raised before the hand-over, since the closure may run and lower it before `async` returns.
    inFlight_->fetch_add(1);
    std::shared_ptr<PixelBuffer> image = std::move(buffer);
    target.queue->async(
        [delegate = target.delegate, image = std::move(image), inFlight = inFlight_]() mutable {
            delegate->didOutputFrame(image);
            // The closure's hold on the buffer ends before the count drops, so a frame let through
            // by the count does not find this reference still occupying the pool.
            image.reset();
            inFlight->fetch_sub(1);
        });
}

void V4l2Session::requestPhoto(FourCC pixelFormat, PhotoDelegate* delegate) {
    // Under the session's lock, so a stop either sees this request or refuses it.
    std::lock_guard lock(mutex_);
    // A request that comes too late is answered with an error through the delegate, not thrown,
    // unlike the checks in `capturePhoto`.
    if (!running_ || lost_) {
        answerPhoto(delegate, nullptr, std::string("The capture session is not running."));
        return;
    }
    std::lock_guard photos(photoMutex_);
    photoRequests_.push_back({pixelFormat, delegate});
}

// The delegate gets either a picture or an error text. It is called from a separate queue because
// callers may hold `mutex_`, and a delegate run in place could block on it.
void V4l2Session::answerPhoto(PhotoDelegate* delegate, std::shared_ptr<PixelBuffer> buffer,
                              std::optional<std::string> error) {
    std::lock_guard lock(photoMutex_);
    // Created by the first answer, under the lock because the stream thread and requesting threads
    // can both get here.
    if (!photoQueue_) {
        photoQueue_ = std::make_unique<SerialQueue>("v4l2.photo");
    }
    photoQueue_->async([delegate, buffer = std::move(buffer), error = std::move(error)] {
        delegate->didFinishProcessingPhoto(buffer, error);
    });
}

} // namespace lightwren::camera

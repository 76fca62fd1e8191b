/*
 * Runs a capture session whose frames and photos are plain grey images, with the level taken from
 * the device's scene. The input and the outputs can be added in either order; whichever comes
 * second attaches the output to the device. startRunning launches a thread that paces frames and
 * posts them to the delegate's queue, while photo requests run on a serial queue of their own. The
 * mutex guards the configuration and run flags. The frame and photo work reads the device and
 * video output without it, relying on the rule that neither is replaced once added.
 */
#include "platform/camera/synthetic/synthetic_session.h"

#include "platform/camera/video_output_state.h"
#include "platform/clock.h"
#include "platform/serial_queue.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lightwren::camera {
namespace {

// Tries one 1x1 allocation on the first call and keeps the answer for the life of the process, so
// greyImage sticks to one kind of buffer.
bool greyFramesWork() {
    static const bool works = GreyFrame::create(pixelFormatBGRA, 1, 1) != nullptr;
    return works;
}

// Turns a luma of 0 to 1 into a byte: 16 to 235 for 420v, 0 to 255 for the other formats. A luma
// of 0.5 gives 125.5, rounded to 126, for 420v and 127.5, rounded to 128, otherwise. Values
// outside 0 to 1 are not clamped here.
std::uint8_t encodedLevel(FourCC format, double luma) {
    const double level = format == pixelFormat420v ? 16.0 + 219.0 * luma : 255.0 * luma;
    return static_cast<std::uint8_t>(std::lround(level));
}

// The frame thread never sleeps longer than this, so rate changes take effect promptly.
constexpr double longestWait = 0.1;
// A frame pool of two lets the next frame be written while the collector reads the last one.
constexpr std::size_t framePoolCapacity = 2;

// Keeps the concrete device type, so addInput gets the SyntheticDevice back without casting the
// device again.
class SyntheticInput final : public DeviceInput {
public:
    explicit SyntheticInput(std::shared_ptr<SyntheticDevice> device) : device_(std::move(device)) {}
    std::shared_ptr<CameraDevice> device() const override { return device_; }
    const std::shared_ptr<SyntheticDevice>& syntheticDevice() const { return device_; }

private:
    std::shared_ptr<SyntheticDevice> device_;
};

} // namespace

// Offers three default formats until a device is attached, then those of the device.
class SyntheticVideoOutput final : public VideoOutputState {
public:
    std::vector<FourCC> availableVideoPixelFormatTypes() const override {
        std::lock_guard lock(mutex_);
        return device_ ? device_->info().pixelFormats
                       : std::vector<FourCC>{pixelFormat420v, pixelFormat420f, pixelFormatBGRA};
    }

    void attach(const std::shared_ptr<SyntheticDevice>& device) {
        {
            std::lock_guard lock(mutex_);
            device_ = device;
        }
        const auto& failures = device->info().failures;
        // With this failure set the device still determines the offered formats, but connect is
        // not called.
        if (!failures.connection) {
            connect(!failures.connectionMinFrameDuration, !failures.connectionMaxFrameDuration);
        }
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<SyntheticDevice> device_;
};

// Passes photo requests on to the session through a raw pointer. The session clears that pointer
// in its destructor, so an output that outlives it throws instead of following a dangling pointer.
class SyntheticPhotoOutput final : public PhotoOutput {
public:
    std::vector<FourCC> availablePhotoPixelFormatTypes() const override {
        std::lock_guard lock(mutex_);
        return device_ ? device_->info().photoPixelFormats
                       : std::vector<FourCC>{pixelFormat420v, pixelFormat420f, pixelFormatBGRA};
    }
    void capturePhoto(FourCC pixelFormat, PhotoDelegate* delegate) override {
        // Has to come before the lock below: the call takes the same non-recursive mutex.
        const auto offered = availablePhotoPixelFormatTypes();
        if (std::find(offered.begin(), offered.end(), pixelFormat) == offered.end()) {
            throw CameraError("The photo output does not offer the pixel format " + fourCCText(pixelFormat) +
                              ".");
        }
        // Held until the session has queued the request, so detach cannot return while a request
        // is still using the session. The order is output mutex first, then session mutex.
        std::lock_guard lock(mutex_);
        if (session_ == nullptr) {
            throw CameraError("The photo output is not part of a capture session.");
        }
        session_->capturePhoto(pixelFormat, delegate);
    }

    void attach(SyntheticSession* session, const std::shared_ptr<SyntheticDevice>& device) {
        std::lock_guard lock(mutex_);
        session_ = session;
        device_ = device;
    }
    // Leaves device_ in place, so the offered formats stay the same after the session is gone.
    void detach() {
        std::lock_guard lock(mutex_);
        session_ = nullptr;
    }

private:
    mutable std::mutex mutex_;
    SyntheticSession* session_ = nullptr;
    std::shared_ptr<SyntheticDevice> device_;
};

// The in-flight counter is shared because tasks on the delegate's queue hold it too and do not
// keep the session alive.
SyntheticSession::SyntheticSession()
    : greyPool_(GreyFramePool::create(framePoolCapacity)), pool_(FramePool::create(framePoolCapacity)),
      inFlight_(std::make_shared<std::atomic<int>>(0)) {}

SyntheticSession::~SyntheticSession() {
    // The order matters. The frame thread uses the session's members, so it is joined first.
    // Detaching then waits for a photo request being queued and bars later ones, so nothing is
    // added to the photo queue while it is torn down.
    stopRunning();
    if (photo_) {
        photo_->detach();
    }
    // Answers photos still queued before the queue goes.
    photoQueue_.reset();
}

std::shared_ptr<DeviceInput> SyntheticSession::makeInput(const std::shared_ptr<CameraDevice>& device) {
    auto synthetic = std::dynamic_pointer_cast<SyntheticDevice>(device);
    if (!synthetic) {
        throw CameraError("The device is not a synthetic camera.");
    }
    if (synthetic->info().failures.makeInput) {
        throw CameraError(*synthetic->info().failures.makeInput);
    }
    return std::make_shared<SyntheticInput>(std::move(synthetic));
}

// A session takes one device, so a second input is refused, as is an input of another class.
bool SyntheticSession::canAddInput(const DeviceInput& input) const {
    const auto* synthetic = dynamic_cast<const SyntheticInput*>(&input);
    std::lock_guard lock(mutex_);
    return synthetic != nullptr && !device_ && !synthetic->syntheticDevice()->info().failures.addInput;
}

void SyntheticSession::addInput(const std::shared_ptr<DeviceInput>& input) {
    if (!input || !canAddInput(*input)) {
        throw CameraError("The input cannot be added to the capture session.");
    }
    std::shared_ptr<SyntheticVideoOutput> video;
    std::shared_ptr<SyntheticPhotoOutput> photo;
    // The static_cast relies on canAddInput having accepted nothing but a SyntheticInput.
    std::shared_ptr<SyntheticDevice> device = static_cast<const SyntheticInput&>(*input).syntheticDevice();
    {
        std::lock_guard lock(mutex_);
        device_ = device;
        video = video_;
        photo = photo_;
    }
    // Outputs are attached outside the session's lock: a photo request locks them the other way round.
    if (video) {
        video->attach(device);
    }
    if (photo) {
        photo->attach(this, device);
    }
}

// Without a device there is no list to check against, so every preset passes.
bool SyntheticSession::canSetSessionPreset(SessionPreset preset) const {
    std::lock_guard lock(mutex_);
    if (!device_) {
        return true;
    }
    const auto& presets = device_->info().sessionPresets;
    return std::find(presets.begin(), presets.end(), preset) != presets.end();
}

void SyntheticSession::setSessionPreset(SessionPreset preset) {
    if (!canSetSessionPreset(preset)) {
        throw CameraError("The capture session cannot use the requested preset.");
    }
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

std::shared_ptr<VideoOutput> SyntheticSession::makeVideoOutput() {
    return std::make_shared<SyntheticVideoOutput>();
}

std::shared_ptr<PhotoOutput> SyntheticSession::makePhotoOutput() {
    return std::make_shared<SyntheticPhotoOutput>();
}

// Allows one output of each kind. The configured failures belong to the device, so they take
// effect here only if the input was added before the output.
bool SyntheticSession::canAddOutput(const CaptureOutput& output) const {
    std::lock_guard lock(mutex_);
    const auto* failures = device_ ? &device_->info().failures : nullptr;
    if (dynamic_cast<const SyntheticVideoOutput*>(&output) != nullptr) {
        return !video_ && !(failures && failures->addVideoOutput);
    }
    if (dynamic_cast<const SyntheticPhotoOutput*>(&output) != nullptr) {
        return !photo_ && !(failures && failures->addPhotoOutput);
    }
    return false;
}

void SyntheticSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    if (!output || !canAddOutput(*output)) {
        throw CameraError("The output cannot be added to the capture session.");
    }
    auto video = std::dynamic_pointer_cast<SyntheticVideoOutput>(output);
    auto photo = std::dynamic_pointer_cast<SyntheticPhotoOutput>(output);
    // The output is stored and the device read under one lock, as addInput does in reverse.
    // Whichever of the two calls locks second sees both and does the attaching.
    std::shared_ptr<SyntheticDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (photo) {
            photo_ = photo;
        }
        if (video) {
            video_ = video;
        }
        device = device_;
    }
    if (device && video) {
        video->attach(device);
    }
    if (device && photo) {
        photo->attach(this, device);
    }
}

// Does not report a refusal: running_ stays false and startError gives the reason. Calling it
// while running changes nothing.
void SyntheticSession::startRunning() {
    std::lock_guard lock(mutex_);
    if (running_ || !device_ || device_->info().failures.startRunning) {
        return;
    }
    running_ = true;
    stopping_ = false;
    // A session with just a photo output runs without a frame thread.
    if (video_) {
        frames_ = std::thread([this] { frameLoop(); });
    }
}

// An empty result means either that the session runs or that nothing stands in the way of starting
// it; isRunning tells the two apart.
std::optional<std::string> SyntheticSession::startError() const {
    std::lock_guard lock(mutex_);
    if (running_) {
        return std::nullopt;
    }
    if (!device_) {
        return "The capture session has no camera.";
    }
    if (device_->info().failures.startRunning) {
        return "The synthetic camera is set to fail starting.";
    }
    return std::nullopt;
}

bool SyntheticSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Sets the flag, wakes and joins the frame thread, then drains the delegate's queue. running_
// stays true until all that is done, so isRunning reports a session that is still stopping as
// running.
void SyntheticSession::stopRunning() {
    SerialQueue* queue = nullptr;
    {
        // Released before the join, because the frame loop needs this mutex to see stopping_ and
        // leave.
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        stopping_ = true;
        if (video_) {
            queue = video_->target().queue;
        }
    }
    wake_.notify_all();
    if (frames_.joinable()) {
        frames_.join();
    }
    // Frames already handed to the delegate's queue are delivered before this returns.
    if (queue != nullptr) {
        queue->sync([] {});
    }
    std::lock_guard lock(mutex_);
    running_ = false;
}

// Reads the scene as a constant or from a file opened anew on each call, so an edited file shows
// in the next frame. With a sensor the value is in lux and frameLuma converts it; without one it
// is already a luma of at most 1. An unusable file gives no value.
std::optional<double> SyntheticSession::sceneLuma() const {
    const auto& scene = device_->info().scene;
    const bool lux = device_->info().sensor.has_value();
    if (const double* constant = std::get_if<double>(&scene)) {
        return lux ? device_->frameLuma(*constant) : *constant;
    }
    // Plain read(2): no stream buffers are allocated for a file of a few bytes. Non-blocking and
    // regular files only, so a pipe or a device in its place cannot stall the frames.
    const int fd = ::open(std::get<std::filesystem::path>(scene).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // Checks the descriptor already open rather than the path, so the file tested is the file
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    char text[64];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    // A read that fills the buffer may have been cut short, so 63 bytes is the longest text
    // accepted.
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof text) {
        return std::nullopt;
    }
    const auto value =
        parseSceneText(std::string_view(text, static_cast<std::size_t>(length)), lux ? maximumLux : 1.0);
    if (value && lux) {
        return device_->frameLuma(*value);
    }
    return value;
}

// Makes the first frame at once and then waits for each due time. With next at 10.00 and an
// interval of 0.04, the following frame is due at 10.04; if delivery lasts until 10.10, it is due
// at 10.10 and the frames lost in between are not made up.
void SyntheticSession::frameLoop() {
    double next = clock::uptime();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const double now = clock::uptime();
        if (now < next) {
            // The wait gives up the mutex and may end early, for a stop or by chance, so the loop
            // tests the flag and the time again.
            wake_.wait_for(lock, std::chrono::duration<double>(std::min(next - now, longestWait)));
            continue;
        }
        // Delivery runs unlocked so that stopRunning and the getters need not wait for the scene
        // file or the drawing.
        lock.unlock();
        const auto target = video_->target();
        // The slower of device and connection sets the pace: 1/30 s from the device and a
        // connection minimum of 1/15 s give 15 frames a second.
        double interval = device_->streaming().frameSeconds;
        if (target.connectionMinimum.isValid()) {
            interval = std::max(interval, target.connectionMinimum.seconds());
        }
        // An interval of zero would make the next frame due immediately and keep the loop
        // spinning, so unusable values fall back to 30 frames a second.
        if (!std::isfinite(interval) || interval <= 0) {
            interval = 1.0 / 30.0;
        }
        deliverFrame();
        // Later frames keep their cadence unless the loop fell a whole interval behind.
        next = std::max(next + interval, clock::uptime());
        lock.lock();
    }
}

// Draws one frame and posts it to the delegate's queue. No delegate, no queue, a late frame or an
// exhausted pool means no callback; a configured image failure or an unreadable scene means a
// callback with a null image.
void SyntheticSession::deliverFrame() {
    const auto target = video_->target();
    if (target.delegate == nullptr || target.queue == nullptr) {
        return;
    }
    // The count covers frames queued or still inside the delegate, so a slow delegate causes new
    // frames to be skipped rather than piled up.
    if (target.discardLate && inFlight_->load() > 0) {
        return;
    }
    const auto& info = device_->info();
    std::shared_ptr<PixelBuffer> image;
    if (!info.failures.frameImage) {
        if (const auto luma = sceneLuma()) {
            const auto geometry = device_->streaming();
            // Width and height fall back to the device's streaming size separately, so the
            // settings may give just one of them.
            image = greyImage(target.settings.pixelFormat, target.settings.width.value_or(geometry.width),
                              target.settings.height.value_or(geometry.height), *luma, true);
            if (!image) {
                return; // every buffer is still with the consumer: a late frame
            }
        }
    }
    // Raised before posting, since the task may run and lower the count before async returns.
    inFlight_->fetch_add(1);
    target.queue->async(
        [delegate = target.delegate, image = std::move(image), inFlight = inFlight_]() mutable {
            delegate->didOutputFrame(image);
            // Gives up the task's hold on the buffer before the count drops, so a frame that finds
            // the count at zero is not competing with this task for a pooled buffer.
            image.reset();
            inFlight->fetch_sub(1);
        });
}

// Frames draw on a pool and photos get a buffer of their own, so photos do not use up the frames'
// two buffers. The result is null if no buffer could be had.
std::shared_ptr<PixelBuffer> SyntheticSession::greyImage(FourCC format, int width, int height, double luma,
                                                         bool pooled) {
    const auto level = encodedLevel(format, luma);
    const bool lockable = !device_->info().failures.frameLock;
    if (greyFramesWork()) {
        std::shared_ptr<GreyFrame> frame =
            pooled ? greyPool_->acquire(format, width, height)
                   : std::shared_ptr<GreyFrame>(GreyFrame::create(format, width, height));
        if (frame) {
            frame->setLevel(level);
            frame->setLockable(lockable);
        }
        return frame;
    }
    std::shared_ptr<FrameBuffer> buffer =
        pooled ? pool_->acquire(format, width, height) : std::make_shared<FrameBuffer>(format, width, height);
    if (buffer) {
        // The tag records the level last filled in, so a recycled buffer that already has this
        // level is not filled again.
        if (buffer->contentTag != level) {
            buffer->fillGrey(level);
            buffer->contentTag = level;
        }
        buffer->setLockable(lockable);
    }
    return buffer;
}

// Called with the photo output's mutex held. device_ is set by then, as the output learns of the
// session through attach, which runs only once there is a device.
void SyntheticSession::capturePhoto(FourCC pixelFormat, PhotoDelegate* delegate) {
    std::lock_guard lock(mutex_);
    const auto& failures = device_->info().failures;
    // Stands for a camera that does not respond: the delegate gets neither a photo nor an error.
    if (failures.photoAnswer) {
        return;
    }
    if (!photoQueue_) {
        photoQueue_ = std::make_unique<SerialQueue>("synthetic.photo");
    }
    // Sampled at the request, so a photo asked for while running is still taken if the session
    // stops before the queue reaches it.
    const bool running = running_;
    photoQueue_->async([this, pixelFormat, delegate, running] {
        const auto& info = device_->info();
        if (!running) {
            delegate->didFinishProcessingPhoto(nullptr, std::string("The capture session is not running."));
            return;
        }
        if (info.failures.photo) {
            delegate->didFinishProcessingPhoto(nullptr, *info.failures.photo);
            return;
        }
        const auto luma = sceneLuma();
        // Here the delegate gets neither an image nor an error text, unlike in the two cases
        // above.
        if (info.failures.photoBuffer || !luma) {
            delegate->didFinishProcessingPhoto(nullptr, std::nullopt);
            return;
        }
        // Photos use the device's streaming size, not the size in the video output's settings.
        const auto geometry = device_->streaming();
        delegate->didFinishProcessingPhoto(
            greyImage(pixelFormat, geometry.width, geometry.height, *luma, false), std::nullopt);
    });
}

} // namespace lightwren::camera

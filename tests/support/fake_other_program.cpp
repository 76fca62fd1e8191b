/*
 * Acts as a second program at the same camera, either probing the node's formats or holding it
 * with a running stream. Streaming follows the V4L2 order of format, buffers, queueing and start.
 * A refusal at any of the checked steps closes the descriptor and returns the error.
 */
#include "platform/camera/v4l2/v4l2_device.h"
#include "support/fake_v4l2.h"

namespace lightwren::camera::test {

FakeOtherProgram::FakeOtherProgram(FakeNode node, const std::string& path) : path_(path) {
    system_->addNode(path, std::move(node));
}

void FakeOtherProgram::lookAtFormats() {
    NodeAccess access = NodeAccess::Gone;
    probeV4l2Node(*system_, path_, access);
}

int FakeOtherProgram::startStreaming() {
    // Closes an earlier stream, so a repeated start leaves no descriptor behind.
    stop();
    fd_ = system_->open(path_);
    if (fd_ < 0) {
        const int error = fd_;
        fd_ = -1;
        return error;
    }
    const auto refused = [this](int status) {
        stop();
        return status;
    };
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Read first, so the fields not set below keep the driver's values.
    system_->ioctl(fd_, VIDIOC_G_FMT, &format);
    format.fmt.pix.width = 1280;
    format.fmt.pix.height = 720;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
    if (const int status = system_->ioctl(fd_, VIDIOC_S_FMT, &format); status != 0) {
        return refused(status);
    }
    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (const int status = system_->ioctl(fd_, VIDIOC_REQBUFS, &request); status != 0) {
        return refused(status);
    }
    // The driver may have changed the count, so the loop follows what was granted, not the 4 asked
    // for.
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        system_->ioctl(fd_, VIDIOC_QBUF, &buffer);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int status = system_->ioctl(fd_, VIDIOC_STREAMON, &type); status != 0) {
        return refused(status);
    }
    return 0;
}

void FakeOtherProgram::stop() {
    if (fd_ >= 0) {
        system_->close(fd_);
        fd_ = -1;
    }
}

} // namespace lightwren::camera::test

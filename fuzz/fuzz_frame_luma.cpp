// Frame luma on frames of any geometry: random sizes, strides and short buffers must never read
// outside the bytes given, and any result must be a finite luma.

#include "luma/frame_luma.h"
#include "platform/camera/pixel_buffer.h"
#include "probe/collector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace lightwren;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;

    template <typename T> T take() {
        T value{};
        const std::size_t count = std::min(sizeof value, size);
        std::memcpy(&value, data, count);
        data += count;
        size -= count;
        return value;
    }
};

// Small values most of the time so the grid logic is reached; sometimes anything at all.
std::int64_t dimension(Reader& reader) {
    const auto raw = reader.take<std::int64_t>();
    return (raw & 0x100) != 0 ? raw : (raw % 300);
}

// A buffer that vouches for whatever geometry the input gives it, over exactly the input's bytes.
class FuzzBuffer : public camera::PixelBuffer {
public:
    bool lock() override { return !failLock; }
    void unlock() override {}
    camera::FourCC pixelFormat() const override { return format; }
    int width() const override { return frameWidth; }
    int height() const override { return frameHeight; }
    const std::uint8_t* baseAddress() const override { return base; }
    std::size_t bytesPerRow() const override { return rowBytes; }
    std::size_t planeCount() const override { return planes; }
    const std::uint8_t* planeBaseAddress(std::size_t) const override { return base; }
    int planeWidth(std::size_t) const override { return frameWidth; }
    int planeHeight(std::size_t) const override { return frameHeight; }
    std::size_t planeBytesPerRow(std::size_t) const override { return rowBytes; }

    bool failLock = false;
    camera::FourCC format = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    const std::uint8_t* base = nullptr;
    std::size_t rowBytes = 0;
    std::size_t planes = 0;
};

void checkLuma(const std::optional<double>& luma) {
    // Up to rounding, the mean of values in 0..1 stays in 0..1.
    if (luma && !(std::isfinite(*luma) && *luma >= 0.0 && *luma <= 1.0 + 1e-12)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader{data, size};
    const std::int64_t width = dimension(reader);
    const std::int64_t height = dimension(reader);
    const std::int64_t rowBytes = dimension(reader);
    const auto flags = reader.take<std::uint8_t>();
    // An exact-size copy, so reading one byte too far is caught.
    const std::vector<std::uint8_t> bytes(reader.data, reader.data + reader.size);
    const std::span<const std::uint8_t> view(bytes);

    checkLuma(meanLuma(view, width, height, rowBytes));
    checkLuma(meanLumaPlane(view, width, height, rowBytes, (flags & 1) != 0));

    // The same frame through the collector, as a camera buffer that claims this geometry. A buffer
    // only vouches for height x bytes per row, so keep that claim true.
    static Collector collector;
    FuzzBuffer buffer;
    static constexpr camera::FourCC formats[] = {camera::pixelFormat420f, camera::pixelFormat420v,
                                                 camera::pixelFormatBGRA, camera::fourCC("yuvs")};
    buffer.format = formats[(flags >> 1) & 3];
    buffer.failLock = (flags & 0x08) != 0;
    buffer.planes = (flags & 0x10) != 0 ? 0 : 2;
    buffer.frameWidth = static_cast<int>(width);
    buffer.frameHeight = static_cast<int>(height);
    buffer.rowBytes = static_cast<std::size_t>(rowBytes);
    buffer.base = bytes.empty() ? nullptr : bytes.data();
    const bool claimHolds = height >= 0 && rowBytes >= 0 &&
                            (height == 0 || static_cast<std::uint64_t>(rowBytes) <=
                                                bytes.size() / static_cast<std::uint64_t>(height));
    if (claimHolds) {
        collector.queue().sync([&] { collector.collectLuma(buffer, 0.0); });
    }
    return 0;
}

/*
 * Turns the argument list into a checked Options. A first pass walks the arguments and validates
 * each value by itself; the rules that join several options run after it, so the order on the
 * command line does not matter. Last, the worker command is rewritten into a sample with fixed
 * timings, which is why the worker-only checks must come before that step. Any violation throws
 * Error with the text for the user.
 */
#include "probe/options.h"

#include "platform/decimal_text.h"
#include "platform/error.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lightwren {
namespace {

constexpr std::array<std::string_view, 5> commands{"inspect", "baseline", "sample", "authorize", "worker"};
constexpr std::array<std::string_view, 3> cameraCommands{"sample", "worker", "authorize"};
constexpr std::array<std::string_view, 7> captureModes{"reference", "luma",  "efficient",   "held",
                                                       "burst",     "photo", "worker-burst"};
constexpr std::array<std::string_view, 2> burstModes{"burst", "worker-burst"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Both bounds are inclusive. The finite test is needed for NaN, which compares false with either
// bound and would otherwise pass.
double boundedNumber(std::string_view text, double low, double high, const char* message) {
    const auto value = parseCLocaleDouble(text);
    if (!value || !std::isfinite(*value) || *value < low || *value > high) {
        throw Error(message);
    }
    return *value;
}

} // namespace

bool isBurstMode(std::string_view captureMode) {
    return contains(burstModes, captureMode);
}

Options Options::parse(const std::vector<std::string>& arguments) {
    if (arguments.empty() || !contains(commands, arguments.front())) {
        throw Error("Gunakan inspect, baseline, sample, authorize, atau worker.");
    }
    Options options;
    options.command = arguments.front();

    // The step varies, so the loop header has none: a flag advances by 1, an option with its value
    // by 2.
    for (std::size_t i = 1; i < arguments.size();) {
        const std::string& element = arguments[i];
        if (element == "--lock-exposure") {
            options.lockExposure = true;
            i += 1;
            continue;
        }
        // Keeps the read of i + 1 inside the vector. It runs before the name is looked at, so an
        // unknown option in last place is reported as lacking a value.
        if (i + 1 == arguments.size()) {
            throw Error("Nilai " + element + " belum diisi.");
        }
        // The next argument is taken as the value even if it begins with dashes. When an option is
        // repeated, the last value wins.
        const std::string& value = arguments[i + 1];
        if (element == "--camera") {
            options.camera = value;
        } else if (element == "--camera-id") {
            options.cameraID = value;
        } else if (element == "--seconds") {
            options.seconds = boundedNumber(value, 5.0, 300.0, "Durasi harus 5–300 detik.");
        } else if (element == "--output") {
            options.output = value;
        } else if (element == "--interval") {
            options.intervalSeconds = boundedNumber(value, 15.0, 120.0, "Interval harus 15–120 detik.");
        } else if (element == "--exposure-hint") {
            options.exposureHint =
                boundedNumber(value, 1.0, 100000.0, "Exposure hint harus 1–100000 (satuan 100 µs).");
        } else if (element == "--mains-hz") {
            if (value != "50" && value != "60") {
                throw Error("Frekuensi listrik harus 50 atau 60 Hz.");
            }
            options.mainsHz = value == "50" ? 50 : 60;
        } else if (element == "--capture-mode") {
            if (!contains(captureModes, value)) {
                throw Error("Capture mode harus reference, luma, efficient, held, burst, photo, atau "
                            "worker-burst.");
            }
            options.captureMode = value;
        } else {
            throw Error("Opsi tidak dikenal: " + element);
        }
        i += 2;
    }

    if (options.camera && options.cameraID) {
        throw Error("Pilih kamera dengan nama atau ID, bukan keduanya.");
    }
    if (contains(cameraCommands, options.command) && !options.camera && !options.cameraID) {
        throw Error("Pilih kamera secara eksplisit dengan --camera NAMA.");
    }
    // A burst needs a camera name, which its steps use to choose the camera or pass to the child.
    // Code that builds the bursts relies on this check.
    if (options.cameraID && !options.camera && isBurstMode(options.captureMode)) {
        throw Error("Camera ID tersedia untuk capture tunggal dan pekerja UI.");
    }
    // Defaults count here: --seconds 20 alone fails against the default interval of 30, while 30
    // against 30 passes.
    if (options.command == "sample" && isBurstMode(options.captureMode) &&
        options.seconds < options.intervalSeconds) {
        throw Error("Durasi burst harus minimal sepanjang interval sampling.");
    }

    // This and the mains check need the original command; once worker has become sample below,
    // they would refuse valid workers.
    if (options.exposureHint && options.command != "worker") {
        throw Error("Exposure hint hanya untuk worker.");
    }
    if (options.mainsHz && options.command != "worker") {
        throw Error("Frekuensi listrik hanya untuk worker.");
    }
    // From here a worker is an efficient sample, so later code recognises it by its flags, not by
    // its command. Any --seconds or --capture-mode given is overwritten, and 1.2 s is deliberately
    // below the 5 s that the option accepts.
    if (options.command == "worker") {
        // A lock after the warm-up keeps its own meaning.
        options.rangeExposure = !options.lockExposure;
        // Set even when no hint was given; the hint itself travels separately in exposureHint.
        options.quickWithHint = options.rangeExposure;
        options.command = "sample";
        options.seconds = 1.2;
        options.captureMode = "efficient";
        options.warmupSeconds = 1.0;
    } else {
        options.warmupSeconds = 3.0;
    }
    return options;
}

} // namespace lightwren

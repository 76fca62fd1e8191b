/*
 * Turns a JSON description of made-up cameras into checked structs, refusing it at the first thing
 * that is wrong. Loading reads a file of limited size, parses it and hands the result to parse,
 * which handles the top level and calls camera for each entry; that in turn calls format, sensor
 * and failures. A Reader goes along through these calls to check value types, while a path such as
 * cameras[0].formats[1].width is built up beside it for the error text. Within a camera the order
 * counts, since some members are checked against, or default to, earlier ones.
 */
#include "platform/camera/synthetic/synthetic_description.h"

#include "platform/decimal_text.h"
#include "platform/error.h"
#include "platform/utf8_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lightwren::camera {
namespace {

constexpr std::size_t maxDescriptionBytes = 1024 * 1024;

// Checks JSON values and reports the first that does not fit. The checks take the value's place in
// the document as `where` and end in fail when it is wrong, so a value that is returned has passed
// and callers need no error path.
class Reader {
public:
    // `file` is empty for a description that came from no file.
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // Throws and never returns, which lets functions with a result end in a call to it. The
    // exception carries the bare problem beside the full message: "cameras[0].id" with "is
    // missing" gives "cameras[0].id is missing", and the message puts the label and file before
    // that.
    [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
        const std::string what = where.empty() ? problem : where + " " + problem;
        const std::string label =
            file_.empty() ? "Synthetic camera description" : "Synthetic camera description " + file_;
        throw CameraSourceError(label + ": " + what, file_, what);
    }

    // Needs an object, so callers run object() first. It stops at the first key outside `known`: a
    // misspelt "widht" is reported as cameras[0].formats[0].widht, and a key at the top level,
    // where `where` is empty, by its name alone.
    void onlyMembers(const Json& object, const std::string& where,
                     std::initializer_list<const char*> known) const {
        const std::set<std::string> allowed(known.begin(), known.end());
        for (const auto& [key, value] : object.items()) {
            if (allowed.count(key) == 0) {
                fail(where.empty() ? key : where + "." + key, "is not a known member");
            }
        }
    }

    const Json& object(const Json& value, const std::string& where) const {
        if (!value.is_object()) {
            fail(where, "must be an object");
        }
        return value;
    }

    const Json& array(const Json& value, const std::string& where) const {
        if (!value.is_array()) {
            fail(where, "must be an array");
        }
        return value;
    }

    std::string text(const Json& value, const std::string& where) const {
        if (!value.is_string()) {
            fail(where, "must be a string");
        }
        return value.get<std::string>();
    }

    bool boolean(const Json& value, const std::string& where) const {
        if (!value.is_boolean()) {
            fail(where, "must be true or false");
        }
        return value.get<bool>();
    }

    // Whole numbers pass too, so 30 and 30.0 are alike here. The finite check matters for a Json
    // built in code, which can hold an infinity or NaN that JSON text cannot.
    double number(const Json& value, const std::string& where) const {
        if (!value.is_number()) {
            fail(where, "must be a number");
        }
        const double result = value.get<double>();
        if (!std::isfinite(result)) {
            fail(where, "must be finite");
        }
        return result;
    }

    // Accepts only values stored as integers, so 640.0 is refused. The limits passed in must
    // themselves fit an int, or the final cast would lose bits.
    int integer(const Json& value, const std::string& where, long long low, long long high) const {
        if (!value.is_number_integer() && !value.is_number_unsigned()) {
            fail(where, "must be an integer");
        }
        // An unsigned value above the signed range would turn negative in a plain cast, so it is
        // first cut to 2^40, which is still above the limits in use: 18446744073709551615 becomes
        // 1099511627776 and fails a limit of 16384.
        const long long result = value.is_number_unsigned()
                                     ? static_cast<long long>(std::min<unsigned long long>(
                                           value.get<unsigned long long>(), 1ULL << 40))
                                     : value.get<long long>();
        if (result < low || result > high) {
            fail(where, "must be from " + std::to_string(low) + " to " + std::to_string(high));
        }
        return static_cast<int>(result);
    }

private:
    std::string file_;
};

// Paths grow by one step per call: cameras, then cameras[0], then cameras[0].id.
std::string at(const std::string& where, const std::string& member) {
    return where + "." + member;
}

std::string at(const std::string& where, std::size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

// Compares with permissionStatusName instead of a second table of names, so the accepted words
// follow that function. A new status still has to be added to this list and to the message.
PermissionStatus permissionFromText(const Reader& reader, const std::string& text) {
    for (auto status : {PermissionStatus::NotDetermined, PermissionStatus::Restricted,
                        PermissionStatus::Denied, PermissionStatus::Authorized, PermissionStatus::Unknown}) {
        if (permissionStatusName(status) == text) {
            return status;
        }
    }
    reader.fail("permission", "must be notDetermined, restricted, denied, authorized or unknown");
}

FourCC pixelFormatFromText(const Reader& reader, const std::string& text, const std::string& where) {
    for (FourCC format : {pixelFormat420v, pixelFormat420f, pixelFormatBGRA}) {
        if (fourCCText(format) == text) {
            return format;
        }
    }
    reader.fail(where, "must be \"420v\", \"420f\" or \"BGRA\"");
}

// Keeps the order of the list and accepts an empty one, which then means no formats, not the
// default ones. A repeat is reported at its later place: ["420v", "BGRA", "420v"] fails at index
// 2.
std::vector<FourCC> pixelFormats(const Reader& reader, const Json& value, const std::string& where) {
    std::vector<FourCC> result;
    const auto& list = reader.array(value, where);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const FourCC format = pixelFormatFromText(reader, reader.text(list[i], at(where, i)), at(where, i));
        if (std::find(result.begin(), result.end(), format) != result.end()) {
            reader.fail(at(where, i), "repeats a pixel format");
        }
        result.push_back(format);
    }
    return result;
}

// Serves both spellings of a frame rate, so `where` is either the format itself or one entry of
// its frameRateRanges. The lower rate is settled first because the upper one is measured against
// it; equal rates are allowed and give a fixed rate.
SyntheticFormat::Range range(const Reader& reader, const Json& minFps, const Json& maxFps,
                             const std::string& where) {
    SyntheticFormat::Range result{reader.number(minFps, at(where, "minFps")),
                                  reader.number(maxFps, at(where, "maxFps"))};
    if (!(result.minFps > 0) || result.minFps > 1000) {
        reader.fail(at(where, "minFps"), "must be above 0 and at most 1000");
    }
    if (result.maxFps < result.minFps || result.maxFps > 1000) {
        reader.fail(at(where, "maxFps"), "must be at least minFps and at most 1000");
    }
    return result;
}

SyntheticFormat format(const Reader& reader, const Json& value, const std::string& where) {
    reader.object(value, where);
    reader.onlyMembers(value, where, {"width", "height", "minFps", "maxFps", "frameRateRanges"});
    // Checked before the lookups below, since operator[] on a const Json must not be asked for a
    // key that is absent.
    for (const char* required : {"width", "height"}) {
        if (!value.contains(required)) {
            reader.fail(at(where, required), "is missing");
        }
    }
    SyntheticFormat result;
    result.width = reader.integer(value["width"], at(where, "width"), 1, 16384);
    result.height = reader.integer(value["height"], at(where, "height"), 1, 16384);
    // Either member alone counts as the short form, so a lone minFps gets past the next test and
    // is reported by the more exact one after it.
    const bool single = value.contains("minFps") || value.contains("maxFps");
    // Equal flags mean that both forms were given, or neither.
    if (single == value.contains("frameRateRanges")) {
        reader.fail(where, "needs either minFps and maxFps or frameRateRanges");
    }
    if (single) {
        if (!value.contains("minFps") || !value.contains("maxFps")) {
            reader.fail(where, "needs both minFps and maxFps");
        }
        result.ranges.push_back(range(reader, value["minFps"], value["maxFps"], where));
        return result;
    }
    const auto& ranges = reader.array(value["frameRateRanges"], at(where, "frameRateRanges"));
    // SyntheticDevice takes a format's first range as its default, so there has to be one.
    if (ranges.empty()) {
        reader.fail(at(where, "frameRateRanges"), "must not be empty");
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const std::string rangeAt = at(at(where, "frameRateRanges"), i);
        reader.object(ranges[i], rangeAt);
        reader.onlyMembers(ranges[i], rangeAt, {"minFps", "maxFps"});
        if (!ranges[i].contains("minFps") || !ranges[i].contains("maxFps")) {
            reader.fail(rangeAt, "needs both minFps and maxFps");
        }
        // The order is kept, as the first range has a meaning of its own. Ranges may overlap or
        // leave gaps; nothing here compares one with another.
        result.ranges.push_back(range(reader, ranges[i]["minFps"], ranges[i]["maxFps"], rangeAt));
    }
    return result;
}

ExposureMode exposureFromText(const Reader& reader, const std::string& text, const std::string& where) {
    if (text == "continuous") {
        return ExposureMode::ContinuousAuto;
    }
    if (text == "locked") {
        return ExposureMode::Locked;
    }
    reader.fail(where, "must be \"continuous\" or \"locked\"");
}

// Fills in only the members present and leaves the defaults of SyntheticFailures for the rest, so
// an empty object makes nothing fail. A text member counts as set even when its text is empty,
// because the optional then holds a value.
SyntheticFailures failures(const Reader& reader, const Json& value, const std::string& where) {
    reader.object(value, where);
    reader.onlyMembers(value, where,
                       {"makeInput", "addInput", "addVideoOutput", "addPhotoOutput", "lock",
                        "lockSucceedsFirst", "startRunning", "connection", "connectionMinFrameDuration",
                        "connectionMaxFrameDuration", "photo", "photoBuffer", "photoAnswer", "frameLock",
                        "frameImage"});
    SyntheticFailures result;
    auto flag = [&](const char* member, bool& target) {
        if (value.contains(member)) {
            target = reader.boolean(value[member], at(where, member));
        }
    };
    auto message = [&](const char* member, std::optional<std::string>& target) {
        if (value.contains(member)) {
            target = reader.text(value[member], at(where, member));
        }
    };
    message("makeInput", result.makeInput);
    flag("addInput", result.addInput);
    flag("addVideoOutput", result.addVideoOutput);
    flag("addPhotoOutput", result.addPhotoOutput);
    message("lock", result.lock);
    // Has to come after `lock` is read: a count of locks that still succeed means nothing without
    // the error that follows them. With a count of 2, two locks succeed and the third gives the
    // text.
    if (value.contains("lockSucceedsFirst")) {
        result.lockSucceedsFirst =
            reader.integer(value["lockSucceedsFirst"], at(where, "lockSucceedsFirst"), 0, 1000000);
        if (!result.lock) {
            reader.fail(at(where, "lockSucceedsFirst"), "needs a lock error text in failures.lock");
        }
    }
    flag("startRunning", result.startRunning);
    flag("connection", result.connection);
    flag("connectionMinFrameDuration", result.connectionMinFrameDuration);
    flag("connectionMaxFrameDuration", result.connectionMaxFrameDuration);
    message("photo", result.photo);
    flag("photoBuffer", result.photoBuffer);
    flag("photoAnswer", result.photoAnswer);
    flag("frameLock", result.frameLock);
    flag("frameImage", result.frameImage);
    return result;
}

// Reads limits before the values they bound, as the ranges passed to the integer helper come from
// what has been read so far. Members left out start from the defaults of RoomSensor.
RoomSensor sensor(const Reader& reader, const Json& value, const std::string& where) {
    reader.object(value, where);
    reader.onlyMembers(value, where,
                       {"exposureTimeControl", "minimumExposureTime", "maximumExposureTime", "exposureTime",
                        "gainControl", "minimumGain", "maximumGain", "defaultGain", "gain"});
    RoomSensor result;
    const auto flag = [&](const char* member, bool& target) {
        if (value.contains(member)) {
            target = reader.boolean(value[member], at(where, member));
        }
    };
    const auto integer = [&](const char* member, std::int32_t& target, long long low, long long high) {
        if (value.contains(member)) {
            target = reader.integer(value[member], at(where, member), low, high);
        }
    };
    flag("exposureTimeControl", result.timeControl);
    flag("gainControl", result.gainControl);
    integer("minimumExposureTime", result.minimumTime, 1, 1000000);
    integer("maximumExposureTime", result.maximumTime, result.minimumTime, 1000000);
    // Moves the default time into limits that may just have changed: with maximumExposureTime 100
    // given alone, 250 becomes 100. A time given explicitly is treated more strictly: outside the
    // limits it is refused, not clamped.
    result.time = std::clamp(result.time, result.minimumTime, result.maximumTime);
    integer("exposureTime", result.time, result.minimumTime, result.maximumTime);
    integer("minimumGain", result.minimumGain, 1, 1000000);
    integer("maximumGain", result.maximumGain, result.minimumGain, 1000000);
    // The default gain follows its limits in the same way: with maximumGain 50 given alone, it
    // drops from 64 to 50.
    result.defaultGain = std::clamp(result.defaultGain, result.minimumGain, result.maximumGain);
    integer("defaultGain", result.defaultGain, result.minimumGain, result.maximumGain);
    // Without a gain of its own the sensor starts at unity, whatever defaultGain turned out to be.
    result.gain = result.defaultGain;
    integer("gain", result.gain, result.minimumGain, result.maximumGain);
    return result;
}

// Dependencies fix the order of the steps: exposureMode is checked against exposureModes,
// activeFormat against formats, photoPixelFormats default to pixelFormats, and the range of scene
// depends on whether there is a sensor. Keep the earlier of each pair first.
SyntheticCameraInfo camera(const Reader& reader, const Json& value, const std::string& where,
                           const std::filesystem::path& baseDirectory) {
    reader.object(value, where);
    reader.onlyMembers(value, where,
                       {"id", "name", "busy", "exposureModes", "exposureMode", "formats", "activeFormat",
                        "pixelFormats", "photoPixelFormats", "sessionPresets", "scene", "sensor", "failures",
                        "settingsFile", "busyFile"});
    for (const char* required : {"id", "name", "formats"}) {
        if (!value.contains(required)) {
            reader.fail(at(where, required), "is missing");
        }
    }
    SyntheticCameraInfo result;
    // validUtf8 runs before the empty test here and before parse compares ids, so both look at the
    // text that is stored.
    result.id = validUtf8(reader.text(value["id"], at(where, "id")));
    if (result.id.empty()) {
        reader.fail(at(where, "id"), "must not be empty");
    }
    result.name = validUtf8(reader.text(value["name"], at(where, "name")));
    if (value.contains("busy")) {
        result.busy = reader.boolean(value["busy"], at(where, "busy"));
    }
    if (value.contains("exposureModes")) {
        const auto& modes = reader.array(value["exposureModes"], at(where, "exposureModes"));
        // A given list replaces the default for both modes, so ["locked"] turns continuous off and
        // an empty list turns both off. Repeats change nothing, as an entry only sets its flag
        // again.
        result.continuousSupported = false;
        result.lockedSupported = false;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const std::string modeAt = at(at(where, "exposureModes"), i);
            const auto mode = exposureFromText(reader, reader.text(modes[i], modeAt), modeAt);
            (mode == ExposureMode::Locked ? result.lockedSupported : result.continuousSupported) = true;
        }
    }
    // A camera keeps running in automatic exposure unless told otherwise.
    result.exposureMode = result.continuousSupported || !result.lockedSupported ? ExposureMode::ContinuousAuto
                                                                                : ExposureMode::Locked;
    // Only an explicit mode can be refused; the default above settles on continuous even when
    // neither mode is supported.
    if (value.contains("exposureMode")) {
        const std::string modeAt = at(where, "exposureMode");
        result.exposureMode = exposureFromText(reader, reader.text(value["exposureMode"], modeAt), modeAt);
        const bool supported =
            result.exposureMode == ExposureMode::Locked ? result.lockedSupported : result.continuousSupported;
        if (!supported) {
            reader.fail(modeAt, "must be one of the camera's exposureModes");
        }
    }
    const auto& formats = reader.array(value["formats"], at(where, "formats"));
    // The highest activeFormat is the count less one, so three formats allow 0 to 2, and
    // SyntheticDevice indexes its formats as soon as it is built. Both need at least one entry.
    if (formats.empty()) {
        reader.fail(at(where, "formats"), "must list at least one format");
    }
    for (std::size_t i = 0; i < formats.size(); ++i) {
        result.formats.push_back(format(reader, formats[i], at(at(where, "formats"), i)));
    }
    if (value.contains("activeFormat")) {
        result.activeFormat = static_cast<std::size_t>(reader.integer(
            value["activeFormat"], at(where, "activeFormat"), 0, static_cast<long long>(formats.size()) - 1));
    }
    result.pixelFormats = value.contains("pixelFormats")
                              ? pixelFormats(reader, value["pixelFormats"], at(where, "pixelFormats"))
                              : std::vector<FourCC>{pixelFormat420v, pixelFormat420f, pixelFormatBGRA};
    // Falls back to the camera's own list, not to the three built-in formats: with pixelFormats
    // ["BGRA"], photos are limited to BGRA as well.
    result.photoPixelFormats =
        value.contains("photoPixelFormats")
            ? pixelFormats(reader, value["photoPixelFormats"], at(where, "photoPixelFormats"))
            : result.pixelFormats;
    result.sessionPresets = {SessionPreset::Low, SessionPreset::Photo};
    if (value.contains("sessionPresets")) {
        // Drops the defaults first, so an empty array leaves the camera with no presets at all.
        // Order and repeats are kept as written.
        result.sessionPresets.clear();
        const auto& presets = reader.array(value["sessionPresets"], at(where, "sessionPresets"));
        for (std::size_t i = 0; i < presets.size(); ++i) {
            const std::string presetAt = at(at(where, "sessionPresets"), i);
            const std::string preset = reader.text(presets[i], presetAt);
            if (preset == "low") {
                result.sessionPresets.push_back(SessionPreset::Low);
            } else if (preset == "photo") {
                result.sessionPresets.push_back(SessionPreset::Photo);
            } else {
                reader.fail(presetAt, "must be \"low\" or \"photo\"");
            }
        }
    }
    if (value.contains("sensor")) {
        result.sensor = sensor(reader, value["sensor"], at(where, "sensor"));
    }
    // The sensor decides the unit of the scene, so it is read first: 300 is refused as a luma
    // above 1 but accepted as lux. The limit in the text below is written out by hand and has to
    // follow maximumLux.
    const double sceneMaximum = result.sensor ? maximumLux : 1.0;
    const std::string sceneRange = result.sensor ? "lux from 0 to 1000000" : "from 0 to 1";
    if (value.contains("busyFile")) {
        const std::filesystem::path path = reader.text(value["busyFile"], at(where, "busyFile"));
        if (path.empty()) {
            reader.fail(at(where, "busyFile"), "must not be an empty path");
        }
        // A relative path is taken from baseDirectory, which is the description's own folder when
        // it was loaded from a file. The file is not looked for here, so it may appear later.
        result.busyFile = path.is_absolute() ? path : baseDirectory / path;
    }
    if (value.contains("scene")) {
        const Json& scene = value["scene"];
        const std::string sceneAt = at(where, "scene");
        // A path is only stored, so a missing file or a bad number inside it does not fail the
        // parse; a number given directly is checked against the range at once.
        if (scene.is_string()) {
            std::filesystem::path path = scene.get<std::string>();
            if (path.empty()) {
                reader.fail(sceneAt, "must not be an empty path");
            }
            result.scene = path.is_absolute() ? path : baseDirectory / path;
        } else if (scene.is_number()) {
            const double luma = reader.number(scene, sceneAt);
            if (luma < 0 || luma > sceneMaximum) {
                reader.fail(sceneAt, "must be " + sceneRange);
            }
            result.scene = luma;
        } else {
            reader.fail(sceneAt, "must be a number " + sceneRange + " or the path of a file holding one");
        }
    }
    if (value.contains("settingsFile")) {
        std::filesystem::path path = reader.text(value["settingsFile"], at(where, "settingsFile"));
        if (path.empty()) {
            reader.fail(at(where, "settingsFile"), "must not be an empty path");
        }
        result.settingsFile = path.is_absolute() ? path : baseDirectory / path;
    }
    if (value.contains("failures")) {
        result.failures = failures(reader, value["failures"], at(where, "failures"));
    }
    return result;
}

// Absent members keep the defaults of SyntheticDescription, except cameras, which has to be there
// but may be an empty array: a system without a camera is a valid description.
SyntheticDescription parse(const Reader& reader, const Json& description,
                           const std::filesystem::path& baseDirectory) {
    reader.object(description, "the description");
    reader.onlyMembers(description, "", {"permission", "promptAnswer", "promptDelaySeconds", "cameras"});
    SyntheticDescription result;
    if (description.contains("permission")) {
        result.permission = permissionFromText(reader, reader.text(description["permission"], "permission"));
    }
    if (description.contains("promptAnswer")) {
        const std::string answer = reader.text(description["promptAnswer"], "promptAnswer");
        if (answer == "grant") {
            result.promptAnswer = PromptAnswer::Grant;
        } else if (answer == "deny") {
            result.promptAnswer = PromptAnswer::Deny;
        } else if (answer == "none") {
            result.promptAnswer = PromptAnswer::None;
        } else {
            reader.fail("promptAnswer", "must be \"grant\", \"deny\" or \"none\"");
        }
    }
    if (description.contains("promptDelaySeconds")) {
        result.promptDelaySeconds = reader.number(description["promptDelaySeconds"], "promptDelaySeconds");
        if (result.promptDelaySeconds < 0 || result.promptDelaySeconds > 3600) {
            reader.fail("promptDelaySeconds", "must be from 0 to 3600");
        }
    }
    if (!description.contains("cameras")) {
        reader.fail("cameras", "is missing");
    }
    const auto& cameras = reader.array(description["cameras"], "cameras");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        result.cameras.push_back(camera(reader, cameras[i], at("cameras", i), baseDirectory));
        // Ids have to differ because SyntheticDevice builds its format ids from them, such as
        // "front#0", and equal ones would mix up two cameras' formats. insert tells whether the id
        // was new, so the later of two equal ids is reported.
        if (!ids.insert(result.cameras.back().id).second) {
            reader.fail(at(at("cameras", i), "id"), "repeats the id of an earlier camera");
        }
    }
    return result;
}

} // namespace

// For a description already in memory: the caller chooses the folder for relative paths, and error
// texts name no file.
SyntheticDescription parseSyntheticDescription(const Json& description,
                                               const std::filesystem::path& baseDirectory) {
    return parse(Reader(""), description, baseDirectory);
}

// Reads the file through a plain descriptor, which nothing closes by itself. Since fail throws,
// each failing branch after the open has to close it first.
SyntheticDescription loadSyntheticDescription(const std::filesystem::path& path) {
    const Reader reader(validUtf8(path.string()));
    // Non-blocking and regular files only: a pipe or a device (/dev/zero) must not hang or flood the
    // probe. Plain reads: file streams would bring in locale machinery worth most of a MiB of RSS.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reader.fail("", std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer is about the file that will be read
    // even if the path is replaced meanwhile. A directory can be opened for reading and is caught
    // here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reader.fail("", "is not a regular file");
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t length = ::read(fd, chunk, sizeof chunk);
        // A signal can interrupt a read before data arrives; that is no failure, so the read is
        // repeated.
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            // Saved first, because close may overwrite errno before the message is built.
            const int error = errno;
            ::close(fd);
            reader.fail("", std::string("cannot be read (") + std::strerror(error) + ")");
        }
        if (length == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(length));
        // Counts what was read, not the size from fstat, so a file that grows meanwhile is stopped
        // too. As the test follows each append, the text passes the limit by at most one 4096-byte
        // chunk; exactly 1048576 bytes are still accepted.
        if (text.size() > maxDescriptionBytes) {
            ::close(fd);
            reader.fail("", "is larger than 1 MiB");
        }
    }
    ::close(fd);
    Json description;
    // Turns the library's exception into the CameraSourceError that the other failures here throw,
    // with the library's reason kept in the text.
    try {
        description = Json::parse(text);
    } catch (const Json::exception& error) {
        // Not only syntax: a number beyond a double (1e400) is an out_of_range error.
        reader.fail("", std::string("is not valid JSON (") + error.what() + ")");
    }
    // The file's folder becomes the base: in /tmp/a/cameras.json a scene of "level.txt" means
    // /tmp/a/level.txt.
    return parse(reader, description, path.parent_path());
}

// Trims blanks at both ends, so a file ending in a newline, "0.4\n", reads as 0.4. Unlike the
// checks of the description it answers unusable text with nullopt instead of throwing, and leaves
// the reaction to the caller.
std::optional<double> parseSceneText(std::string_view text, double maximum) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    const auto value = parseCLocaleDouble(text);
    // The finite test is needed for NaN, which is neither below 0 nor above the maximum and would
    // pass both comparisons. Both ends of the range are accepted.
    if (!value || !std::isfinite(*value) || *value < 0 || *value > maximum) {
        return std::nullopt;
    }
    return value;
}

} // namespace lightwren::camera

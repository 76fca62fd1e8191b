/*
 * Holds the learned brightness curves by camera and then monitor, each camera's calibration and
 * one range shared by all, and carries them to and from a JSON file. load runs read, which fetches
 * the text and hands the document to parse; toJson is parse's mirror, so a member added to one
 * must be added to the other. Load before the first save, or the save replaces the file with
 * whatever the book holds by then. A damaged file is set aside, while one that cannot be read or
 * moved switches saving off.
 */
#include "curve/curve_book.h"

#include "platform/error.h"
#include "platform/state_file.h"

#include <cmath>
#include <cstring>

namespace lightwren {

namespace {

namespace fs = std::filesystem;

// Far beyond a book of many monitors and cameras; a bigger file is not ours.
constexpr std::size_t sizeLimit = 4 * 1024 * 1024;
// parse accepts this number alone, so raising it makes files already written count as damaged and
// get set aside.
constexpr int formatVersion = 1;

// read turns this Error into Damaged and load puts the text in brackets inside a notice, hence
// short phrases without a full stop.
[[noreturn]] void flaw(const std::string& what) {
    throw Error(what);
}

// contains comes first because operator[] on a const Json must not be given a missing key.
double number(const Json& object, const char* name, const std::string& where) {
    if (!object.contains(name) || !object[name].is_number() || !std::isfinite(object[name].get<double>())) {
        flaw("no number " + std::string(name) + " in " + where);
    }
    return object[name].get<double>();
}

// Refuses unknown members, which the next save would otherwise drop, but lets known ones be
// absent; callers decide which are required. Its object check also makes the callers' lookups by
// name valid.
void onlyMembers(const Json& object, std::initializer_list<const char*> names, const std::string& where) {
    if (!object.is_object()) {
        flaw(where + " is not an object");
    }
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        if (std::none_of(names.begin(), names.end(), [&](const char* known) { return name == known; })) {
            flaw("an unknown member " + name + " in " + where);
        }
    }
}

// Reads anchors as well as learned points, as both have the same JSON form. A level of 0 passes, a
// luma of 0 does not.
CurvePoint pointOf(const Json& object, const std::string& where) {
    onlyMembers(object, {"level", "luma"}, where);
    const CurvePoint point{number(object, "luma", where), number(object, "level", where)};
    if (!isCurvePoint(point.luma, point.level)) {
        flaw("a level or luma out of range in " + where);
    }
    return point;
}

// Takes luma first, as CurvePoint does and CurveAnchor does not; both are doubles, so the compiler
// would not notice a swap.
Json pointJson(double luma, double level) {
    return Json{{"level", level}, {"luma", luma}};
}

} // namespace

// Without a file the book lives in memory only: read and save return at once.
CurveBook::CurveBook(std::optional<fs::path> file) : file_(std::move(file)) {}

fs::path CurveBook::standardFile() {
    return state_file::folder() / "brightness-curves.json";
}

// Adds an empty curve for a pair not met before. toJson leaves empty curves out, so asking alone
// puts nothing in the file.
BrightnessCurve& CurveBook::curve(const std::string& camera, const std::string& monitor) {
    return cameras_[camera][monitor];
}

// Unlike curve, adds nothing and gives null for an unknown pair. The pointer is good until forget
// erases the curve or parse replaces the maps.
const BrightnessCurve* CurveBook::find(const std::string& camera, const std::string& monitor) const {
    const auto curves = cameras_.find(camera);
    if (curves == cameras_.end()) {
        return nullptr;
    }
    const auto curve = curves->second.find(monitor);
    return curve == curves->second.end() ? nullptr : &curve->second;
}

// Drops the monitor under every camera but keeps the calibrations, which belong to cameras. True
// means something learned or anchored was lost; erasing an empty curve does not count.
bool CurveBook::forget(const std::string& monitor) {
    bool any = false;
    for (auto& [camera, curves] : cameras_) {
        if (const auto found = curves.find(monitor); found != curves.end()) {
            any = any || !found->second.empty();
            curves.erase(found);
        }
    }
    return any;
}

CurveSeed CurveBook::seed(const std::string& camera) const {
    CurveSeed seed;
    seed.minimum = minimum_;
    seed.maximum = maximum_;
    if (const auto found = calibrations_.find(camera); found != calibrations_.end()) {
        seed.calibration = found->second;
    }
    return seed;
}

// Stores the values unchecked. Callers must keep 0 <= minimum <= maximum <= 100, because parse
// refuses a saved file that breaks this.
void CurveBook::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

// An invalid calibration removes the stored one. As parse also stores valid ones only, toJson can
// dereference bright and dim.
void CurveBook::setCalibration(const std::string& camera, const LightCalibration& calibration) {
    if (calibration.isValid()) {
        calibrations_[camera] = calibration;
    } else {
        calibrations_.erase(camera);
    }
}

Json CurveBook::toJson() const {
    Json cameras = Json::object();
    // A camera may have curves without a calibration or the reverse, so the names come from both
    // maps.
    std::set<std::string> names;
    for (const auto& entry : cameras_) {
        names.insert(entry.first);
    }
    for (const auto& entry : calibrations_) {
        names.insert(entry.first);
    }
    for (const auto& camera : names) {
        Json monitors = Json::object();
        if (const auto curves = cameras_.find(camera); curves != cameras_.end()) {
            for (const auto& [monitor, curve] : curves->second) {
                if (curve.empty()) {
                    continue;
                }
                Json entry{{"points", Json::array()}};
                if (curve.anchor()) {
                    entry["anchor"] = pointJson(curve.anchor()->luma, curve.anchor()->level);
                }
                // Written oldest first, the order in which the curve must learn them again when
                // the file is read.
                for (const auto& point : curve.points()) {
                    entry["points"].push_back(pointJson(point.luma, point.level));
                }
                monitors[monitor] = entry;
            }
        }
        Json entry{{"monitors", monitors}};
        if (const auto calibration = calibrations_.find(camera); calibration != calibrations_.end()) {
            entry["calibration"] =
                Json{{"bright", *calibration->second.bright}, {"dim", *calibration->second.dim}};
        } else if (monitors.empty()) {
            continue;
        }
        cameras[camera] = entry;
    }
    return Json{{"cameras", cameras},
                {"range", Json{{"maximum", maximum_}, {"minimum", minimum_}}},
                {"version", formatVersion}};
}

// Fills local maps and commits them at the end, so a flaw found halfway leaves the book as it was.
void CurveBook::parse(const Json& document) {
    onlyMembers(document, {"cameras", "range", "version"}, "the file");
    if (!document.contains("version") || document["version"] != formatVersion) {
        flaw("not version " + std::to_string(formatVersion));
    }
    std::map<std::string, Curves> cameras;
    std::map<std::string, LightCalibration> calibrations;
    // The same defaults as CurveSeed, for a file without a range.
    double minimum = 20.0;
    double maximum = 80.0;
    if (document.contains("range")) {
        const Json& range = document["range"];
        onlyMembers(range, {"maximum", "minimum"}, "range");
        minimum = number(range, "minimum", "range");
        maximum = number(range, "maximum", "range");
        // Wider than the proportional seed accepts: a minimum of 3 loads, but a curve with only an
        // anchor and no calibration then gives no level.
        if (!(0 <= minimum && minimum <= maximum && maximum <= 100)) {
            flaw("a range out of order");
        }
    }
    // Named so that it outlives the reference below, which binds to either object without a copy.
    const Json noCameras = Json::object();
    const Json& cameraEntries = document.contains("cameras") ? document["cameras"] : noCameras;
    if (!cameraEntries.is_object()) {
        flaw("cameras is not an object");
    }
    for (const auto& [camera, entry] : cameraEntries.items()) {
        const std::string where = "camera " + camera;
        onlyMembers(entry, {"calibration", "monitors"}, where);
        if (entry.contains("calibration")) {
            const Json& points = entry["calibration"];
            onlyMembers(points, {"bright", "dim"}, where + " calibration");
            LightCalibration calibration{number(points, "dim", where), number(points, "bright", where)};
            if (!calibration.isValid()) {
                flaw("an unusable calibration in " + where);
            }
            calibrations[camera] = calibration;
        }
        const Json noMonitors = Json::object();
        const Json& monitorEntries = entry.contains("monitors") ? entry["monitors"] : noMonitors;
        if (!monitorEntries.is_object()) {
            flaw("monitors of " + where + " is not an object");
        }
        for (const auto& [monitor, curve] : monitorEntries.items()) {
            const std::string at = "monitor " + monitor + " of " + where;
            onlyMembers(curve, {"anchor", "points"}, at);
            std::optional<CurveAnchor> anchor;
            if (curve.contains("anchor")) {
                const CurvePoint point = pointOf(curve["anchor"], at + " anchor");
                anchor = CurveAnchor{point.level, point.luma};
            }
            std::vector<CurvePoint> points;
            if (curve.contains("points")) {
                // learn trims to the same limit, so toJson cannot write a longer list.
                if (!curve["points"].is_array() || curve["points"].size() > BrightnessCurve::pointLimit) {
                    flaw("points of " + at + " are not a short list");
                }
                for (const auto& point : curve["points"]) {
                    points.push_back(pointOf(point, at));
                }
            }
            // The constructor learns the points in file order. Those toJson wrote are already
            // spaced and non-decreasing, so they come back unchanged; edited ones may not. Lumas
            // 0.50 and 0.52 lie about 0.039 apart on the log scale, under nearSpan's 0.08, so the
            // later one replaces the earlier.
            cameras[camera][monitor] = BrightnessCurve(anchor, std::move(points));
        }
    }
    cameras_ = std::move(cameras);
    calibrations_ = std::move(calibrations);
    minimum_ = minimum;
    maximum_ = maximum;
}

// Damaged means the content is unusable and the file may be moved away; a plain Error means the
// system could not read it, and load leaves it in place.
void CurveBook::read() {
    if (!file_) {
        return;
    }
    std::optional<std::string> text;
    try {
        text = state_file::read(*file_, sizeLimit);
    } catch (const state_file::Unusable& unusable) {
        throw Damaged(unusable.reason);
    } catch (const state_file::SystemFailure& failure) {
        throw Error("Could not read what was learned from " + file_->string() + ": " +
                    std::strerror(failure.error) + ".");
    }
    if (!text) {
        return;
    }
    // With false as the last argument, bad syntax gives a discarded value instead of an exception.
    const Json document = Json::parse(*text, nullptr, false);
    if (document.is_discarded()) {
        throw Damaged(text->empty() ? "empty" : "not JSON");
    }
    try {
        parse(document);
    } catch (const Error& error) {
        throw Damaged(error.what());
    }
}

// Reports both kinds of failure as notices instead of throwing them. Dereferencing file_ in the
// handlers is valid because read returns early without one.
void CurveBook::load() {
    try {
        read();
    } catch (const Damaged& damaged) {
        try {
            const fs::path aside = state_file::setAside(*file_, false);
            notices_.push_back("The learned brightness file " + file_->string() + " was damaged (" +
                               damaged.what() + "); it was set aside as " + aside.string() +
                               " and learning starts afresh.");
        } catch (const state_file::SystemFailure& failure) {
            // Left as it is: nothing learned now may overwrite it.
            unwritable_ = true;
            notices_.push_back("The learned brightness file " + file_->string() + " is damaged (" +
                               damaged.what() + ") and could not be set aside: " +
                               std::strerror(failure.error) + ". Nothing learned is kept.");
        }
    } catch (const Error& error) {
        // The file may be intact though unreadable just now, so saving stops rather than replace
        // it.
        unwritable_ = true;
        notices_.push_back(std::string(error.what()) + " Nothing learned is kept.");
    }
}

// Does nothing, without telling the caller, when there is no file or load has marked it
// unwritable. A failed write throws, unlike a failed load.
void CurveBook::save() const {
    if (!file_ || unwritable_) {
        return;
    }
    try {
        state_file::replace(*file_, json_text::serialize(toJson()) + "\n");
    } catch (const state_file::SystemFailure& failure) {
        throw Error("Could not save what was learned to " + file_->string() + ": " +
                    std::strerror(failure.error));
    }
}

// Hands the notices over and leaves the list empty, so each is reported once.
std::vector<std::string> CurveBook::takeNotices() {
    return std::exchange(notices_, {});
}

} // namespace lightwren

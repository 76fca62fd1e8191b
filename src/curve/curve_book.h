#pragma once

#include "curve/brightness_curve.h"
#include "platform/error.h"
#include "platform/json_text.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lightwren {

// Every monitor's curve for every camera, with what seeds them, kept in one state file.
//
// The file is replaced atomically on every save. One that cannot be read as such a book (not JSON,
// a member or value Lightwren would not write) is set aside as "<name>.corrupt-<UTC time>" and the
// book starts empty; `takeNotices` says so once.
class CurveBook {
public:
    using Curves = std::map<std::string, BrightnessCurve>; // by monitor id

    // Without a file nothing is kept (a replay without --state).
    explicit CurveBook(std::optional<std::filesystem::path> file = std::nullopt);

    // $XDG_STATE_HOME/lightwren/brightness-curves.json.
    static std::filesystem::path standardFile();

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // Why a file cannot be read as a book.
    class Damaged : public Error {
    public:
        using Error::Error;
    };

    // Reads the file as it is; a missing file is an empty book. Throws Damaged, or Error when
    // the file cannot be read at all.
    void read();
    // The same, but a damaged file is set aside and the book starts empty; said in `takeNotices`.
    void load();
    // Throws Error when the file cannot be replaced.
    void save() const;

    // The curve of a monitor for a camera, made empty when there is none.
    BrightnessCurve& curve(const std::string& camera, const std::string& monitor);
    const BrightnessCurve* find(const std::string& camera, const std::string& monitor) const;
    // Forgets what was learned for the monitor with every camera; true when there was anything.
    bool forget(const std::string& monitor);

    CurveSeed seed(const std::string& camera) const;
    void setRange(double minimum, double maximum);
    void setCalibration(const std::string& camera, const LightCalibration& calibration);

    const std::map<std::string, Curves>& cameras() const { return cameras_; }

    // The book as the file holds it, and back; `parse` throws Error naming the first flaw.
    Json toJson() const;
    void parse(const Json& document);

    // Sentences for the user about a file set aside since the last call.
    std::vector<std::string> takeNotices();

private:
    std::optional<std::filesystem::path> file_;
    std::map<std::string, Curves> cameras_;
    std::map<std::string, LightCalibration> calibrations_;
    double minimum_ = 20.0;
    double maximum_ = 80.0;
    std::vector<std::string> notices_;
    bool unwritable_ = false;
};

} // namespace lightwren

/*
 * Two subcommands work on a curve book: show prints what is saved, and replay feeds a learner from
 * JSON lines. Show turns the book into a JSON document, adds sampled levels to it and narrows it
 * to one monitor on request. Replay checks each input line as a ReplayLine, passes it to the
 * learner through answer, and turns an Error into a reply so that the loop goes on. Both return 2
 * for wrong arguments and 1 when reading the book or writing the output fails.
 */
#include "curve/curve_command.h"

#include "curve/curve_learner.h"
#include "platform/error.h"
#include "platform/json_text.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

namespace lightwren {

namespace {

constexpr const char* usage =
    "usage: lightwren curve show [--monitor ID] | lightwren curve replay [--state FILE]";
// A replay has no camera: its curves are kept under this name.
constexpr const char* replayCamera = "replay";
// Where `show` samples each curve.
constexpr double shownLumas[] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 1.0};

// One decimal, halves away from zero: 43.25 becomes 432.5, then 433, then 43.3.
double rounded(double value) {
    return std::round(value * 10) / 10;
}

int show(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::optional<std::string> monitor;
    // Index 0 is the subcommand's own name. A second --monitor, or one with no value after it,
    // ends in the usage message.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--monitor" && i + 1 < arguments.size() && !monitor) {
            monitor = arguments[++i];
        } else {
            err << usage << '\n';
            return 2;
        }
    }
    CurveBook book(CurveBook::standardFile());
    try {
        // Calls read and not load, because load would set a damaged file aside while show must
        // leave it in place. Damaged is itself an Error, so its handler has to come before the
        // general one.
        book.read();
    } catch (const CurveBook::Damaged& damaged) {
        err << "lightwren: the learned brightness file " << book.file()->string() << " is damaged ("
            << damaged.what() << ")\n";
        return 1;
    } catch (const Error& error) {
        err << "lightwren: " << error.what() << '\n';
        return 1;
    }

    Json document = book.toJson();
    bool found = false;
    for (auto& [camera, entry] : document["cameras"].items()) {
        const CurveSeed seed = book.seed(camera);
        Json& monitors = entry["monitors"];
        for (auto& [id, curveJson] : monitors.items()) {
            // The dereference relies on toJson naming only cameras and monitors that this same
            // book holds.
            const BrightnessCurve& curve = *book.find(camera, id);
            Json samples = Json::array();
            for (const double luma : shownLumas) {
                // A luma for which the curve gives no level is left out, so the list can be
                // shorter than shownLumas, or empty.
                if (const auto level = curve.level(luma, seed)) {
                    samples.push_back(Json{{"level", rounded(*level)}, {"luma", luma}});
                }
            }
            curveJson["curve"] = samples;
        }
        if (monitor) {
            Json only = Json::object();
            // Asked with contains first, since operator[] on a JSON object that can be changed
            // would add a null member for an unknown monitor.
            if (monitors.contains(*monitor)) {
                only[*monitor] = monitors[*monitor];
                found = true;
            }
            monitors = only;
        }
    }
    if (monitor) {
        if (!found) {
            err << "lightwren: nothing is learned for monitor " << *monitor << '\n';
            return 1;
        }
        // Only the cameras that have a curve for it.
        Json cameras = Json::object();
        for (auto& [camera, entry] : document["cameras"].items()) {
            if (!entry["monitors"].empty()) {
                cameras[camera] = entry;
            }
        }
        document["cameras"] = cameras;
    }
    out << json_text::serialize(document) << '\n';
    // A buffered write may fail only when it is flushed, so the exit status is taken after this.
    out.flush();
    return out ? 0 : 1;
}

// One replay line, checked; throws Error with the reason it cannot be used.
class ReplayLine {
public:
    // With false as the last argument a syntax error gives a discarded value instead of a parser
    // exception, so the caller has only Error to catch. Once constructed, t is known to be a
    // finite number.
    explicit ReplayLine(const std::string& text) : json_(Json::parse(text, nullptr, false)) {
        if (json_.is_discarded()) {
            throw Error("not JSON");
        }
        if (!json_.is_object()) {
            throw Error("not a JSON object");
        }
        if (!json_.contains("t") || !json_["t"].is_number() || !std::isfinite(json_["t"].get<double>())) {
            throw Error("t must be a number of seconds");
        }
    }

    // Handed out as JSON and not as a double, so a reply repeats 12 as 12 and not as 12.0.
    const Json& t() const { return json_["t"]; }
    bool has(const char* name) const { return json_.contains(name); }
    // The line holds t and exactly these members.
    void only(std::initializer_list<const char*> names) const {
        for (const auto& item : json_.items()) {
            const std::string& name = item.key();
            if (name != "t" &&
                std::none_of(names.begin(), names.end(), [&](const char* n) { return name == n; })) {
                throw Error("unknown member " + name);
            }
        }
    }
    // The member must exist, because operator[] on a const JSON object may not be given a missing
    // key. Callers ask has first; text checks this for itself.
    double number(const char* name) const {
        if (!json_[name].is_number() || !std::isfinite(json_[name].get<double>())) {
            throw Error(std::string(name) + " must be a number");
        }
        return json_[name].get<double>();
    }
    std::string text(const char* name) const {
        if (!json_.contains(name) || !json_[name].is_string() || json_[name].get<std::string>().empty()) {
            throw Error(std::string(name) + " must be a non-empty string");
        }
        return json_[name].get<std::string>();
    }

private:
    Json json_;
};

double percent(const ReplayLine& line, const char* name) {
    const double value = line.number(name);
    if (value < 0 || value > 100) {
        throw Error(std::string(name) + " must be from 0 to 100");
    }
    return value;
}

// The six names are a beginning and an end for each quiet kind. An unknown name throws before the
// learner is touched.
void applyEvent(CurveLearner& learner, const std::string& event, double t) {
    using Quiet = LearningGate::Quiet;
    if (event == "idle") {
        learner.begin(Quiet::idle, t);
    } else if (event == "active") {
        learner.end(Quiet::idle, t);
    } else if (event == "lock") {
        learner.begin(Quiet::lock, t);
    } else if (event == "unlock") {
        learner.end(Quiet::lock, t);
    } else if (event == "sleep") {
        learner.begin(Quiet::sleep, t);
    } else if (event == "wake") {
        learner.end(Quiet::sleep, t);
    } else {
        throw Error("unknown event " + event);
    }
}

// Every value is checked before the learner is called, so a line refused here leaves its state as
// it was. The first matching form decides which members are allowed: a line with both reading and
// event fails with "unknown member event".
Json answer(CurveLearner& learner, const ReplayLine& line, double t) {
    if (line.has("reading")) {
        line.only({"reading"});
        const double luma = line.number("reading");
        if (luma < 0 || luma > 1) {
            throw Error("reading must be a luma from 0 to 1");
        }
        // Made an object at once, so that a reading with no known monitor answers {} and not null.
        Json targets = Json::object();
        for (const auto& [monitor, target] : learner.reading(luma, t)) {
            targets[monitor] = rounded(target);
        }
        return Json{{"t", line.t()}, {"targets", targets}};
    }
    if (line.has("event")) {
        line.only({"event"});
        applyEvent(learner, line.text("event"), t);
        return Json{{"ok", true}};
    }
    if (line.has("monitor") && line.has("level")) {
        line.only({"monitor", "level"});
        learner.level(line.text("monitor"), percent(line, "level"), t);
        return Json{{"ok", true}};
    }
    if (line.has("monitor") && line.has("hand")) {
        line.only({"monitor", "hand"});
        // Without a since the change is dated to t itself. If a quiet time ended at 100, a hand
        // level at 160 is not learned, but one at 161 is.
        learner.hand(line.text("monitor"), percent(line, "hand"), t);
        return Json{{"ok", true}};
    }
    // Names a misspelled member if there is one. A line with only a monitor passes this check and
    // gets the general message below.
    line.only({"reading", "event", "monitor", "level", "hand"});
    throw Error("a line needs reading, event, or monitor with level or hand");
}

int replay(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err) {
    std::optional<std::string> state;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--state" && i + 1 < arguments.size() && !state) {
            state = arguments[++i];
        } else {
            err << usage << '\n';
            return 2;
        }
    }
    CurveBook book(state ? std::optional<std::filesystem::path>(*state) : std::nullopt);
    book.load();
    CurveLearner learner(book, replayCamera);
    const auto tell = [&] {
        for (const auto& notice : learner.takeNotices()) {
            err << "lightwren: " << notice << '\n';
        }
    };
    // Loading may already have set a damaged file aside, and that is told before the first line is
    // awaited.
    tell();
    std::optional<double> last;
    std::string text;
    // An empty line is not skipped: it fails as "not JSON" and is answered like the others, which
    // keeps replies and input lines in step.
    while (std::getline(in, text)) {
        Json reply;
        try {
            const ReplayLine line(text);
            const double t = line.t().get<double>();
            // Equal times are accepted, so several lines may share one moment.
            if (last && t < *last) {
                throw Error("t goes back in time");
            }
            reply = answer(learner, line, t);
            // Set only after the line was accepted. If 30 was the last good time and a line at 50
            // is refused, one at 40 is still in order.
            last = t;
        } catch (const Error& error) {
            reply = Json{{"error", error.what()}};
        }
        out << reply.dump() << '\n';
        // A program that waits for each answer before it sends the next line would hang without
        // this flush.
        out.flush();
        tell();
        if (!out) {
            return 1;
        }
    }
    return 0;
}

} // namespace

int runCurveCommand(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
    if (!arguments.empty() && arguments.front() == "show") {
        return show(arguments, out, err);
    }
    if (!arguments.empty() && arguments.front() == "replay") {
        return replay(arguments, in, out, err);
    }
    err << usage << '\n';
    return 2;
}

} // namespace lightwren

#pragma once

#include "studio/studio_clock.h"
#include "studio/studio_model.h"
#include "studio/studio_services.h"
#include "support/temp_dir.h"

#include <QCoroTask>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTranslator>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* out) {
    *out << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE

namespace lightwren {
inline void PrintTo(const ControlStatus& value, std::ostream* out) {
    *out << "ControlStatus{kind " << static_cast<int>(value.kind) << ", count " << value.count << '}';
}
} // namespace lightwren

namespace lightwren::test {

// Virtual time: a rest ends on the next event-loop turn with the clock moved to its end, unless the
// clock is held, in which case rests wait for release().
class FakeClock final : public StudioClock {
public:
    static constexpr double start = 760000000.0; // 2025-01-30, seconds since 2001

    double now() const override;
    double monotonic() const override;
    void wakeAfter(double seconds, QObject* context, std::function<void()> wake) override;

    void advance(double seconds);
    void hold(bool held);
    // Ends every pending rest, moving the clock to the latest end.
    void release();
    std::size_t pendingRests() const;

private:
    struct Pending {
        double due;
        QPointer<QObject> context;
        std::function<void()> wake;
    };
    mutable std::mutex mutex_;
    double elapsed_ = 0;
    bool held_ = false;
    std::vector<Pending> pending_;
};

// One blocking gate that background fakes can be made to wait at.
class Gate {
public:
    void close();
    void open();
    void pass(); // blocks while closed
    bool waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int waiting_ = 0;
};

Json okReport(double luma);

class FakeWorker {
public:
    struct Call {
        std::vector<std::string> arguments;
        double timeoutSeconds;
        double startedAt; // the clock's monotonic time
    };

    explicit FakeWorker(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

    Json run(const std::vector<std::string>& arguments, double timeoutSeconds);

    // Each call takes the next scripted answer; with none left it reports the current luma.
    void script(std::function<Json()> answer);
    void setLuma(double luma);
    void setCaptureSeconds(double seconds);
    std::vector<Call> calls() const;
    Gate gate;

private:
    std::shared_ptr<FakeClock> clock_;
    mutable std::mutex mutex_;
    std::deque<std::function<Json()>> script_;
    std::vector<Call> calls_;
    double luma_ = 0.5;
    double captureSeconds_ = 2;
};

class FakeDisplays {
public:
    struct Monitor {
        double level = 0.5;
        bool failRead = false;
        bool failSet = false;
        double answerOffset = 0;   // what the monitor reports back differs from the request by this
        int scale = 0;             // when set, levels land on the nearest step of 1/scale
        bool answersAsked = false; // a set answers what was asked, as the helper does; reads show the step
    };
    struct Call {
        std::string id;
        std::optional<double> set;
    };

    double brightness(const DisplayChoice& display, std::optional<double> set);

    void add(const std::string& id, Monitor monitor);
    void update(const std::string& id, const std::function<void(Monitor&)>& change);
    double level(const std::string& id) const;
    std::vector<Call> calls() const;
    std::vector<Call> setsOf(const std::string& id) const;
    void forgetCalls();
    Gate gate;
    // Only sets wait at the gate: every pass reads each monitor first.
    bool gateSetsOnly = false;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Monitor> monitors_;
    std::vector<Call> calls_;
};

// Texts as the real bridge words them.
inline const std::string bridgeFailure = "The monitor did not complete the brightness command.";

// A whole fake world for the model, and the model built on it; or monitor control alone on the
// same fakes.
class StudioWorld {
public:
    StudioWorld();
    ~StudioWorld();

    StudioServices services();
    // Builds the model on the current world (a second call replaces it; the old one is stopped first).
    StudioModel& model();
    StudioModel& makeModel();
    void destroyModel();
    // Builds monitor control alone, its journal recovered; its banner texts go to `messages`.
    MonitorController& controller();
    MonitorController& makeController();
    void destroyController();
    std::vector<QString> messages;
    // Before the stores, so it outlives them: a store saves when it goes and would make it anew.
    TempDir dir;
    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<QSettings> standardPreferences;

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeWorker worker{clock};
    FakeDisplays monitors;

    std::vector<CameraChoice> cameras{{"cam-1", "Desk Camera", true, false},
                                      {"cam-2", "Room Camera", false, false}};
    // Set: listing the cameras (and reading the permission) fails as a broken description does,
    // naming this file and this problem.
    std::optional<std::pair<std::string, std::string>> brokenCameraSource;
    // The process's own camera catalogue (LIGHTWREN_CAMERAS) instead of `cameras` and the permission.
    bool systemCameras = false;
    std::vector<DisplayChoice> displays;
    bool toolInstalled = true;
    std::optional<std::string> exportLocation;
    std::vector<std::string> suggestedNames;
    double workerTimeoutSeconds = 25;
    std::function<Json(const std::vector<std::string>&, double)> runWorker; // overrides the fake worker
    std::shared_ptr<RestoreJournal> journal;                                // none unless a test gives one
    std::optional<std::filesystem::path> curves;    // learned curves in memory unless a test gives a file
    std::optional<std::filesystem::path> exposures; // cameras' exposures in memory unless a test gives a file

    // The permission prompt waits here while closed.
    Gate prompt;

    void setPermission(const std::string& permission);
    // What the permission becomes once the prompt is answered.
    void answerPromptWith(const std::string& permission);
    int prompts() const;

    // Adds connected monitors with the given ids and names at the given levels.
    void connect(const std::string& id, const std::string& name, double level);

private:
    mutable std::mutex mutex_;
    std::string permission_ = "authorized";
    std::string answer_ = "authorized";
    int prompts_ = 0;
    std::unique_ptr<StudioModel> model_;
    std::unique_ptr<MonitorController> controller_;
};

// While it lives, every window text is in another language: the English source in «guillemets».
// Installed over the English one, as a user switching languages would.
class OtherLanguage {
public:
    OtherLanguage();
    ~OtherLanguage();
    OtherLanguage(const OtherLanguage&) = delete;
    OtherLanguage& operator=(const OtherLanguage&) = delete;

private:
    std::unique_ptr<QTranslator> translator_;
};

// While it lives, every window text is about 40 % longer, as in a wordier language: each vowel is
// followed by its accented form ("Preferences" reads "Prèefèerèencèes"), counts in their English
// plural first.
class WordierLanguage {
public:
    WordierLanguage();
    ~WordierLanguage();
    WordierLanguage(const WordierLanguage&) = delete;
    WordierLanguage& operator=(const WordierLanguage&) = delete;

private:
    std::unique_ptr<QTranslator> translator_;
};

// Runs the event loop until the predicate holds; false after the limit, which is only a ceiling
// (generous, as a sanitizer build on a loaded machine runs many times slower).
bool eventually(const std::function<bool()>& condition, int timeoutMs = 30000);

// The banner's sentence for the model's message, if it has one.
std::optional<QString> shownMessage(const StudioModel& model);

// The system's own services with the built `lightwren` as the worker (the test binary is not it).
StudioServices liveServices();
// A model over `services` whose preferences live in `dir`.
std::unique_ptr<StudioModel> liveModel(const TempDir& dir, StudioServices services = liveServices());
// Runs the event loop until the task has finished; false after the limit.
bool finishes(QCoro::Task<> task, int timeoutMs = 30000);
// Starts a session and runs the event loop until it has ended.
bool runSessionToEnd(StudioModel& model, int timeoutMs = 30000);

} // namespace lightwren::test

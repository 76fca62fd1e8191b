#include "studio_fakes.h"

#include "platform/camera/camera_service.h"
#include "platform/error.h"
#include "platform/json_text.h"
#include "probe/camera_catalogue.h"
#include "probe/worker_launcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace lightwren::test {

// ---- clock ----

double FakeClock::now() const {
    return start + monotonic();
}

double FakeClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

void FakeClock::wakeAfter(double seconds, QObject* context, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    // The due time is absolute, and a negative rest counts as zero: 5 seconds asked at 10 are due
    // at 15.
    const double due = elapsed_ + std::max(seconds, 0.0);
    // A held clock only queues the rest and time stands still. Ending the hold doesn't wake what
    // is already queued; release() does that.
    if (held_) {
        pending_.push_back({due, context, std::move(wake)});
        return;
    }
    // The zero timer makes the wake come from the event loop, not from inside this call, and Qt
    // drops it if the context is destroyed first.
    QTimer::singleShot(0, context, [this, due, wake = std::move(wake)] {
        {
            std::lock_guard inner(mutex_);
            // Time moves to the due point and never back. Rests of 5 and 3 seconds both asked at
            // 10 leave the clock at 15, as parallel rests would, not at 18.
            elapsed_ = std::max(elapsed_, due);
        }
        // Called after the lock is let go, because the wake may read the clock or ask for another
        // rest.
        wake();
    });
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    elapsed_ += seconds;
}

void FakeClock::hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
}

void FakeClock::release() {
    std::vector<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list lets the wakes run without the lock, and a rest they queue while
        // the clock is held waits for the next release.
        pending.swap(pending_);
        // Time reaches the latest due point before the first wake, so every woken task starts from
        // the same moment or later.
        for (const auto& rest : pending) {
            elapsed_ = std::max(elapsed_, rest.due);
        }
    }
    for (auto& rest : pending) {
        // Checked just before each wake, since an earlier wake may have destroyed this context.
        if (rest.context) {
            rest.wake();
        }
    }
}

std::size_t FakeClock::pendingRests() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        pending_.begin(), pending_.end(), [](const Pending& rest) { return !rest.context.isNull(); }));
}

// ---- gate ----

void Gate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }
    changed_.notify_all();
}

void Gate::pass() {
    std::unique_lock lock(mutex_);
    // The lock is given up only while the wait really blocks, so waiting() never counts a caller
    // that goes straight through an open gate.
    ++waiting_;
    changed_.wait(lock, [this] { return !closed_; });
    --waiting_;
}

bool Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

// ---- worker ----

Json okReport(double luma) {
    return Json{{"status", "ok"},
                {"lumaMean", luma},
                {"lifetimeCPUSeconds", 0.02},
                {"processPeakRSSMiB", 3.5},
                {"outputPixelFormat", "420v"},
                {"outputWidth", 640},
                {"outputHeight", 480},
                {"cameraConfigurationRestored", true}};
}

Json FakeWorker::run(const std::vector<std::string>& arguments, double timeoutSeconds) {
    std::function<Json()> answer;
    double luma = 0;
    double captureSeconds = 0;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the gate, so a test can see the call while it is still blocked. The
        // timeout is noted but not enforced here.
        calls_.push_back({arguments, timeoutSeconds, clock_->monotonic()});
        if (!script_.empty()) {
            answer = std::move(script_.front());
            script_.pop_front();
        }
        // Luma and capture time are fixed on entry; changing them while this run is held at the
        // gate affects only later runs.
        luma = luma_;
        captureSeconds = captureSeconds_;
    }
    gate.pass();
    // The capture takes its time after the gate. A call recorded at 10 with a 2 second capture
    // returns at 12 if nothing else moves the clock.
    clock_->advance(captureSeconds);
    // A scripted answer is used once, in the order queued, and runs without the lock, so it may
    // itself use this worker.
    return answer ? answer() : okReport(luma);
}

void FakeWorker::script(std::function<Json()> answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

void FakeWorker::setLuma(double luma) {
    std::lock_guard lock(mutex_);
    luma_ = luma;
}

void FakeWorker::setCaptureSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    captureSeconds_ = seconds;
}

std::vector<FakeWorker::Call> FakeWorker::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// ---- monitors ----

double FakeDisplays::brightness(const DisplayChoice& display, std::optional<double> set) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({display.id, set});
    }
    // With gateSetsOnly, reads still answer while a set is held.
    if (set || !gateSetsOnly) {
        gate.pass();
    }
    // The monitor is looked up after the gate, so a change made by update() during the wait
    // decides how this call ends.
    std::lock_guard lock(mutex_);
    const auto found = monitors_.find(display.id);
    if (found == monitors_.end()) {
        throw Error(bridgeFailure);
    }
    Monitor& monitor = found->second;
    if (!set) {
        if (monitor.failRead) {
            throw Error(bridgeFailure);
        }
        return monitor.level;
    }
    if (monitor.failSet) {
        throw Error(bridgeFailure);
    }
    // The monitor can land elsewhere than asked. With an offset of 0.02 and a scale of 100, asking
    // for 0.333 gives 0.353, which rounds to 0.35.
    monitor.level = *set + monitor.answerOffset;
    if (monitor.scale > 0) {
        monitor.level = std::round(monitor.level * monitor.scale) / monitor.scale;
    }
    // With answersAsked the set reports 0.333 in that example, and only a later read reveals 0.35.
    return monitor.answersAsked ? *set : monitor.level;
}

void FakeDisplays::add(const std::string& id, Monitor monitor) {
    std::lock_guard lock(mutex_);
    monitors_[id] = monitor;
}

void FakeDisplays::update(const std::string& id, const std::function<void(Monitor&)>& change) {
    std::lock_guard lock(mutex_);
    // An unknown id gets a default monitor here, whereas level() throws for one.
    change(monitors_[id]);
}

double FakeDisplays::level(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return monitors_.at(id).level;
}

std::vector<FakeDisplays::Call> FakeDisplays::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeDisplays::Call> FakeDisplays::setsOf(const std::string& id) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> sets;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(sets),
                 [&](const Call& call) { return call.id == id && call.set; });
    return sets;
}

void FakeDisplays::forgetCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// ---- world ----

StudioWorld::StudioWorld() {
    preferences = std::make_shared<QSettings>(QString::fromStdString(dir.file("preferences.ini").string()),
                                              QSettings::IniFormat);
    standardPreferences = std::make_shared<QSettings>(
        QString::fromStdString(dir.file("standard.ini").string()), QSettings::IniFormat);
}

StudioWorld::~StudioWorld() {
    // Done here while the fakes are still alive, since both objects call back into them as they
    // finish.
    destroyModel();
    destroyController();
}

StudioServices StudioWorld::services() {
    StudioServices services;
    // The lambdas read the world's fields when called, so a test can alter cameras or displays
    // after the model is built. Fields copied directly, such as the clock, journal and timeout,
    // are fixed once services() returns.
    services.cameras = [this] {
        if (brokenCameraSource) {
            const auto& [file, problem] = *brokenCameraSource;
            throw camera::CameraSourceError(file + ": " + problem, file, problem);
        }
        return cameras;
    };
    services.cameraPermission = [this] {
        if (brokenCameraSource) {
            throw camera::CameraSourceError("broken", brokenCameraSource->first, brokenCameraSource->second);
        }
        std::lock_guard lock(mutex_);
        return permission_;
    };
    // Replaces both camera lambdas, so brokenCameraSource has no effect in this mode.
    if (systemCameras) {
        services.cameras = cameraChoices;
        services.cameraPermission = cameraPermission;
    }
    services.requestCameraAccess = [this] {
        // The permission changes only once the prompt gate opens, so a test can look at the model
        // while the question is still unanswered.
        prompt.pass();
        std::lock_guard lock(mutex_);
        ++prompts_;
        permission_ = answer_;
    };
    services.runWorker =
        runWorker ? runWorker : [this](const std::vector<std::string>& arguments, double limit) {
            return worker.run(arguments, limit);
        };
    services.makeReading = systemServices().makeReading;
    services.connectedDisplays = [this] { return displays; };
    services.brightness = [this](const DisplayChoice& display, std::optional<double> set) {
        return monitors.brightness(display, set);
    };
    services.brightnessToolInstalled = [this] { return toolInstalled; };
    services.chooseExportLocation = [this](const std::string& suggested) {
        suggestedNames.push_back(suggested);
        return exportLocation;
    };
    services.clock = clock;
    services.workerTimeoutSeconds = workerTimeoutSeconds;
    services.journal = journal;
    services.curves = curves;
    services.exposures = exposures;
    return services;
}

StudioModel& StudioWorld::model() {
    return model_ ? *model_ : makeModel();
}

StudioModel& StudioWorld::makeModel() {
    // The old model goes first, so two never share the preferences and monitors. The preferences
    // belong to the world, so the next model finds what the last one stored.
    destroyModel();
    model_ = std::make_unique<StudioModel>(services(), preferences, standardPreferences);
    return *model_;
}

void StudioWorld::destroyModel() {
    if (!model_) {
        return;
    }
    // Let every task come to rest so none resumes into a model that is gone.
    clock->hold(false);
    // Comes after the hold is lifted: otherwise a woken task that rests again would be queued once
    // more and never finish.
    clock->release();
    worker.gate.open();
    monitors.gate.open();
    prompt.open();
    model_->requestStop();
    eventually([&] { return !model_->running() && model_->togglingDisplays().empty(); }, 10000);
    finishes(model_->adjustmentsFinished(), 10000);
    model_.reset();
}

MonitorController& StudioWorld::controller() {
    return controller_ ? *controller_ : makeController();
}

MonitorController& StudioWorld::makeController() {
    destroyController();
    messages.clear();
    const StudioServices all = services();
    controller_ = std::make_unique<MonitorController>(
        MonitorServices{all.connectedDisplays, all.brightness, all.clock, all.journal, all.curves});
    // Connected before the journal is recovered, so messages sent during recovery are caught too.
    QObject::connect(controller_.get(), &MonitorController::message,
                     [this](const StudioMessage& message) { messages.push_back(messageText(message)); });
    controller_->recoverFromJournal();
    return *controller_;
}

void StudioWorld::destroyController() {
    if (!controller_) {
        return;
    }
    // Let every task come to rest so none resumes into a controller that is gone.
    monitors.gate.open();
    eventually([&] { return controller_->togglingDisplays().empty() && !controller_->restoring(); }, 10000);
    finishes(controller_->idle(), 10000);
    controller_.reset();
}

void StudioWorld::setPermission(const std::string& permission) {
    std::lock_guard lock(mutex_);
    permission_ = permission;
}

void StudioWorld::answerPromptWith(const std::string& permission) {
    std::lock_guard lock(mutex_);
    answer_ = permission;
}

int StudioWorld::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void StudioWorld::connect(const std::string& id, const std::string& name, double level) {
    // Both entries are needed: the first makes the display show up as connected, the second lets
    // brightness calls find it instead of throwing.
    displays.push_back({id, name});
    monitors.add(id, {.level = level});
}

// ---- helpers ----

std::optional<QString> shownMessage(const StudioModel& model) {
    if (!model.message()) {
        return std::nullopt;
    }
    return messageText(*model.message());
}

StudioServices liveServices() {
    StudioServices services = systemServices();
    services.runWorker = [](const std::vector<std::string>& arguments, double limit) {
        return runWorkerExecutable(LIGHTWREN_EXECUTABLE, arguments, limit);
    };
    return services;
}

std::unique_ptr<StudioModel> liveModel(const TempDir& dir, StudioServices services) {
    auto preferences = std::make_shared<QSettings>(
        QString::fromStdString(dir.file("preferences.ini").string()), QSettings::IniFormat);
    // Learned curves and exposures go to the temporary directory, so a live run leaves the user's
    // own files alone.
    services.curves = dir.file("brightness-curves.json");
    services.exposures = dir.file("camera-exposures.json");
    return std::make_unique<StudioModel>(std::move(services), preferences, preferences);
}

namespace {

class GuillemetTranslator final : public QTranslator {
public:
    // A QTranslator without a loaded file counts as empty, and Qt announces no language change
    // when an empty one is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override {
        return QStringLiteral("«%1»").arg(QString::fromUtf8(source));
    }
};

// Every vowel doubled with an accent ("Preferences" becomes "Prèefèerèencèes"), placeholders kept:
// a translation about 40 % longer than English that still reads. Counts take the English plural
// first, then lengthen it.
class LongTexts final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        // The nested request below reaches this translator again. A null string means "no
        // translation here", so Qt goes on to the next translator or the source text, and the
        // recursion ends.
        if (asking_) {
            return {};
        }
        QString text = QString::fromUtf8(source);
        // A negative n means the text has no count. Otherwise the nested call picks the plural and
        // fills in the number before the vowels are doubled.
        if (n >= 0) {
            asking_ = true;
            text = QCoreApplication::translate(context, source, disambiguation, n);
            asking_ = false;
        }
        return lengthened(text);
    }

private:
    static QString lengthened(const QString& text) {
        static const QString vowels = QStringLiteral("aeiouAEIOU");
        // Same order as the vowels, so one index serves both.
        static const QString accented =
            QStringLiteral("\u00e0\u00e8\u00ec\u00f2\u00f9\u00c0\u00c8\u00cc\u00d2\u00d9");
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            out += c;
            // The character after a percent sign is copied untouched, so "%1 items" becomes "%1
            // iìteèms" and a later arg() still finds its place.
            if (c == u'%' && i + 1 < text.size()) {
                out += text[++i];
            } else if (const qsizetype vowel = vowels.indexOf(c); vowel >= 0) {
                out += accented[vowel];
            }
        }
        return out;
    }
    mutable bool asking_ = false;
};

} // namespace

// The translation applies to the whole application for as long as this object lives.
OtherLanguage::OtherLanguage() : translator_(std::make_unique<GuillemetTranslator>()) {
    QCoreApplication::installTranslator(translator_.get());
}

OtherLanguage::~OtherLanguage() {
    QCoreApplication::removeTranslator(translator_.get());
}

WordierLanguage::WordierLanguage() : translator_(std::make_unique<LongTexts>()) {
    QCoreApplication::installTranslator(translator_.get());
}

WordierLanguage::~WordierLanguage() {
    QCoreApplication::removeTranslator(translator_.get());
}

bool eventually(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait now and then for conditions that no event announces (a fake blocking on a gate).
    QTimer tick;
    // It also bounds the wait itself: with no events at all, processEvents would block past the
    // deadline.
    tick.start(5);
    // Tested before the deadline, so a condition that already holds succeeds even with a timeout
    // of zero.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool finishes(QCoro::Task<> task, int timeoutMs) {
    // The flag is shared and passed as a parameter, not captured, so the coroutine keeps its own
    // hold on it and a task that ends after the timeout still writes to a living bool.
    auto done = std::make_shared<bool>(false);
    auto watch = [](QCoro::Task<> awaited, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await awaited;
        *flag = true;
    };
    auto watcher = watch(std::move(task), done);
    return eventually([&] { return *done; }, timeoutMs);
}

bool runSessionToEnd(StudioModel& model, int timeoutMs) {
    model.start();
    // A start that was refused must fail here, because the wait below would take "not running" for
    // a finished session.
    if (!model.running()) {
        return false;
    }
    return eventually([&] { return !model.running(); }, timeoutMs);
}

} // namespace lightwren::test

#include "ddc_server.h"

#include "ddc_reasons.h"
#include "display/drm_connectors.h"
#include "display/restore_journal.h"
#include "edid_bus_finder.h"
#include "library_monitor.h"
#include "platform/decimal_text.h"
#include "platform/working_set.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <malloc.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lightwren::ddc {
namespace {

constexpr const char* prefix = "lightwren-ddc serve: ";
constexpr std::chrono::milliseconds deadOwnersLockGrace{2000};

std::chrono::milliseconds chosenQuietSpell() {
    const char* text = std::getenv("LIGHTWREN_DDC_QUIET_MS");
    if (text != nullptr) {
        char* end = nullptr;
        const long milliseconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && milliseconds > 0 &&
            milliseconds <= std::numeric_limits<int>::max()) {
            return std::chrono::milliseconds(milliseconds);
        }
    }
    return DdcServer::quietSpell;
}

struct Outcome {
    std::optional<double> brightness;
    std::string error;
    DdcCause cause = DdcCause::Other;
};

using Answer = std::function<void(const Outcome&)>;

struct Job {
    std::string display;
    std::optional<double> target;
    std::vector<Answer> answers;
};

// One bus: its monitor, its queue and the thread that works through it.
class BusWorker {
public:
    BusWorker(int bus, std::string name, bool edidDamaged, std::filesystem::path connector)
        : bus_(bus), name_(std::move(name)), edidDamaged_(edidDamaged), connector_(std::move(connector)),
          thread_([this] { work(); }) {}
    ~BusWorker() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    BusWorker(const BusWorker&) = delete;
    BusWorker& operator=(const BusWorker&) = delete;

    void post(Job job) {
        {
            std::lock_guard lock(mutex_);
            for (auto& queued : queue_) {
                // A newer target makes an older one still waiting pointless.
                if (job.target && queued.target && queued.display == job.display) {
                    queued.target = job.target;
                    for (auto& answer : job.answers) {
                        queued.answers.push_back(std::move(answer));
                    }
                    return;
                }
            }
            queue_.push_back(std::move(job));
        }
        wake_.notify_all();
    }

    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    bool idle() {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !busy_;
    }

private:
    void work() {
        // The monitor lives on this thread: libddcutil's settings are per thread, its displays' locks too.
        LibraryMonitor monitor(bus_, name_, edidDamaged_, connector_);
        monitor.onDetection([this] {
            std::lock_guard lock(mutex_);
            detecting_ = true;
            wake_.notify_all();
        });
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !queue_.empty() || detecting_; });
            if (detecting_) {
                detecting_ = false;
                lock.unlock();
                monitor.closeForDetection();
                lock.lock();
                continue;
            }
            if (queue_.empty()) {
                return;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            const Outcome outcome = serve(monitor, job);
            for (const auto& answer : job.answers) {
                answer(outcome);
            }
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    static Outcome serve(LibraryMonitor& monitor, const Job& job) {
        Outcome outcome;
        try {
            if (!job.target) {
                const VcpValue value = monitor.read();
                outcome.brightness = static_cast<double>(value.current) / value.maximum;
            } else {
                const int maximum = monitor.maximum();
                const int raw = static_cast<int>(std::lround(*job.target * maximum));
                monitor.write(raw);
                outcome.brightness = static_cast<double>(raw) / maximum;
            }
        } catch (const DdcFault& fault) {
            outcome.error = fault.message();
            outcome.cause = fault.cause();
        }
        return outcome;
    }

    int bus_;
    std::string name_;
    bool edidDamaged_;
    std::filesystem::path connector_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool closing_ = false;
    bool detecting_ = false; // the library waits for this monitor to close before it looks again
    std::thread thread_;
};

} // namespace

struct DdcServer::State {
    int input;
    int output;
    std::ostream& err;
    std::optional<pid_t> application;
    std::filesystem::path journal;
    std::mutex replies;
    std::vector<DrmMonitor> monitors;
    std::map<int, std::unique_ptr<BusWorker>> workers;
    std::optional<EdidBusFinder> edidBuses;
    bool stoodDown = false;
    std::string libraryFault; // why libddcutil could not be started, if it could not

    void reply(const nlohmann::json& answer) {
        const std::string line = answer.dump() + "\n";
        std::lock_guard lock(replies);
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t wrote = ::write(output, line.data() + done, line.size() - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return; // the application is gone; its death is seen on the input
            }
            done += static_cast<std::size_t>(wrote);
        }
    }

    const DrmMonitor* find(const std::string& id, bool lookAgain) {
        for (const auto& monitor : monitors) {
            if (monitor.display.id == id) {
                return &monitor;
            }
        }
        if (lookAgain) {
            monitors = connectedMonitors(drmRoot());
            return find(id, false);
        }
        return nullptr;
    }

    // Hands the request to its bus; fails at once when the monitor cannot be found.
    void submit(const std::string& id, std::optional<double> target, Answer answer) {
        if (!libraryFault.empty()) {
            answer({std::nullopt, libraryFault, DdcCause::Other});
            return;
        }
        const DrmMonitor* monitor = find(id, true);
        if (monitor == nullptr) {
            answer({std::nullopt, "no connected external monitor has id " + id, DdcCause::Other});
            return;
        }
        int bus = 0;
        try {
            bus = monitor->bus ? *monitor->bus : edidBuses->busOf(*monitor, monitors);
        } catch (const DdcFault& fault) {
            answer({std::nullopt, fault.message(), fault.cause()});
            return;
        }
        auto& worker = workers[bus];
        if (!worker) {
            worker = std::make_unique<BusWorker>(bus, monitor->display.name, monitor->display.edidDamaged,
                                                 drmRoot() / monitor->connector);
        }
        worker->post({id, target, {std::move(answer)}});
    }

    void waitIdle() {
        for (auto& [bus, worker] : workers) {
            worker->waitIdle();
        }
    }

    bool idle() const {
        return std::all_of(workers.begin(), workers.end(),
                           [](const auto& entry) { return entry.second->idle(); });
    }

    // Waits for the next request; after a quiet spell with every bus idle, hands back what only work
    // needs and then waits without a timeout, so an idle server never wakes.
    void awaitInput(bool& trimmed, std::chrono::milliseconds quiet) const {
        while (!trimmed) {
            pollfd ready{input, POLLIN, 0};
            const int woke = ::poll(&ready, 1, static_cast<int>(quiet.count()));
            if (woke > 0 || (woke < 0 && errno != EINTR)) {
                return; // the read tells what came
            }
            if (woke == 0 && idle()) {
                trimWorkingSet();
                trimmed = true;
            }
        }
    }

    void handle(const std::string& line) {
        if (line == "q") {
            stoodDown = true;
            return;
        }
        const auto request = nlohmann::json::parse(line, nullptr, false);
        if (!request.is_object()) {
            reply({{"error", "not a request: " + oneLine(line)}, {"cause", "other"}});
            return;
        }
        const auto id = request.value("id", nlohmann::json());
        const std::string op = request.value("op", std::string());
        if (op == "standDown") {
            stoodDown = true;
            return;
        }
        const auto fault = [&](const std::string& text) {
            reply({{"id", id}, {"error", text}, {"cause", "other"}});
        };
        const std::string display = request.value("display", std::string());
        std::optional<double> target;
        if (op == "set") {
            const auto value = request.value("value", nlohmann::json());
            if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0 ||
                value.get<double>() > 1) {
                fault("brightness must be a number from 0 to 1");
                return;
            }
            target = value.get<double>();
        } else if (op != "get") {
            fault("unknown request: " + oneLine(op));
            return;
        }
        submit(display, target, [this, id](const Outcome& outcome) {
            if (outcome.brightness) {
                reply({{"id", id}, {"brightness", *outcome.brightness}});
            } else {
                reply({{"id", id}, {"error", outcome.error}, {"cause", causeName(outcome.cause)}});
            }
        });
    }

    // Gone, or a zombie: its exit closes our input a moment before its parent reaps it.
    bool applicationGone() const {
        std::ifstream stat("/proc/" + std::to_string(*application) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        const auto close = line.rfind(')');
        return close == std::string::npos || line.size() < close + 3 || line[close + 2] == 'Z' ||
               line[close + 2] == 'X';
    }

    // Our input closes when the application dies, or when it let us go on purpose; the pid tells.
    bool applicationDied() const {
        if (!application) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!applicationGone()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    int restoreOwed();
};

int DdcServer::State::restoreOwed() {
    RestoreJournal owed(journal, err);
    // After an orderly exit nothing is owed: leave the journal (and its folder) untouched.
    if (owed.entries().empty()) {
        return 0;
    }
    try {
        // The dead application's lock goes with its last thread, which may close our pipe a while
        // before the lock under load; one still held after that is a live owner's (a new start, or
        // a second instance's first), which restores these monitors itself. A journal whose folder
        // goes meanwhile owes nothing; the claim gives up without making it again.
        if (!owed.claim(deadOwnersLockGrace)) {
            return 0;
        }
    } catch (const Error& error) {
        err << prefix << error.message() << '\n';
        return 1;
    }
    bool reported = false;
    bool trimmed = false;
    for (;;) {
        const auto entries = owed.entries();
        std::mutex outcomes;
        std::vector<std::pair<std::string, Outcome>> results;
        monitors = connectedMonitors(drmRoot());
        for (const auto& [id, original] : entries) {
            if (find(id, false) == nullptr) {
                continue; // kept until it is connected again: the next start restores it
            }
            if (!reported) {
                err << prefix << "Lightwren ended without restoring its monitors; restoring them now\n";
                reported = true;
            }
            submit(id, original, [&, id = id](const Outcome& outcome) {
                std::lock_guard lock(outcomes);
                results.emplace_back(id, outcome);
            });
        }
        waitIdle();
        bool waiting = false;
        for (const auto& [id, outcome] : results) {
            const double original = entries.at(id);
            if (outcome.brightness) {
                try {
                    owed.forget(id, original);
                } catch (const Error& error) {
                    err << prefix << error.message() << '\n';
                }
                err << prefix << id << ": restored to " << std::lround(original * 100) << "%\n";
            } else if (outcome.cause == DdcCause::Asleep || outcome.cause == DdcCause::Busy) {
                waiting = true;
            } else {
                err << prefix << id << ": not restored: " << outcome.error << '\n';
            }
        }
        if (!waiting) {
            return 0;
        }
        // A monitor may sleep all night: only what asking it again runs needs to stay.
        if (!trimmed) {
            trimWorkingSet();
            trimmed = true;
        }
        std::this_thread::sleep_for(owedRetry);
    }
}

DdcServer::DdcServer(int input, int output, std::ostream& err, std::optional<pid_t> application,
                     std::filesystem::path journal)
    : state_(new State{input, output, err, application, std::move(journal), {}, {}, {}, {}, false, {}}) {}

DdcServer::~DdcServer() = default;

int DdcServer::run() {
    // A logout's hang-up or a Ctrl+C meant for the application must not take us with it.
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    // The bus threads allocate little and seldom: one heap for all, rather than a heap each that
    // keeps pages of its own while the server is idle.
    ::mallopt(M_ARENA_MAX, 1);
    try {
        LibraryMonitor::startLibrary();
    } catch (const Error& error) {
        state_->libraryFault = error.message();
        state_->err << prefix << error.message() << '\n';
    }
    state_->monitors = connectedMonitors(drmRoot());
    state_->edidBuses.emplace(state_->monitors);
    const auto quiet = chosenQuietSpell();
    bool trimmed = false;
    std::string pending;
    char buffer[4096];
    for (;;) {
        state_->awaitInput(trimmed, quiet);
        const ssize_t got = ::read(state_->input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        trimmed = false;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty()) {
                state_->handle(line);
            }
        }
    }
    state_->waitIdle();
    if (state_->stoodDown || !state_->applicationDied()) {
        return 0;
    }
    return state_->restoreOwed();
}

} // namespace lightwren::ddc

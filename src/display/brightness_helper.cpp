/*
 * Keeps one lightwren-ddc serve process running and exchanges JSON lines with it over two pipes.
 * request() writes a line with a fresh id and sleeps on a waiter; a reader thread per helper
 * matches answers to waiters by id. When a helper ends, its reader fails the requests still open
 * and starts the next one. mutex_ guards the request pipe, the waiters, the readers and the
 * generation number that tells one helper from its successor.
 */
#include "display/brightness_helper.h"

#include "display/brightness_tool.h"
#include "platform/child_process.h"
#include "platform/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace lightwren {
namespace {

// Set only by the reader when a helper's output ends; request() recognises it and sends the
// command once more.
constexpr const char* endedCause = "helperEnded";

std::mutex sharedMutex;
std::filesystem::path sharedJournal;

} // namespace

BrightnessHelper::BrightnessHelper(std::string executable, std::filesystem::path journal)
    : executable_(std::move(executable)), journal_(std::move(journal)) {}

BrightnessHelper::~BrightnessHelper() {
    // Closing the request pipe lets the helper go; if this process ends within a moment it is
    // the end of the application, and the helper restores what the journal still owes.
    std::map<unsigned, std::thread> readers;
    {
        // The readers are taken out under the lock but joined after it, since each needs mutex_ to
        // finish and would otherwise deadlock with the join.
        const std::lock_guard lock(mutex_);
        closing_ = true;
        if (requests_ >= 0) {
            ::close(requests_);
            requests_ = -1;
        }
        readers.swap(readers_);
    }
    for (auto& [generation, reader] : readers) {
        reader.join();
    }
}

// The caller holds mutex_ and has found requests_ negative. If a pipe or the process cannot be
// made, this throws with the descriptors closed and requests_ still negative, so a later call can
// try again.
void BrightnessHelper::startLocked() {
    int requests[2];
    int answers[2];
    // Close-on-exec keeps these ends out of other programs this process starts; a stray copy of
    // the write end would hide the end of input from the helper.
    if (::pipe2(requests, O_CLOEXEC) != 0) {
        throw Error(std::string("Could not start lightwren-ddc serve: ") + std::strerror(errno));
    }
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        throw Error(std::string("Could not start lightwren-ddc serve: ") + std::strerror(errno));
    }
    std::vector<std::string> arguments{"serve"};
    if (!journal_.empty()) {
        arguments.insert(arguments.end(),
                         {"--pid", std::to_string(::getpid()), "--journal", journal_.string()});
    }
    try {
        pid_ = startDetached(executable_, arguments, requests[0], answers[1]);
    } catch (const std::system_error& error) {
        for (const int fd : {requests[0], requests[1], answers[0], answers[1]}) {
            ::close(fd);
        }
        throw Error(std::string("Could not start lightwren-ddc serve: ") + error.what());
    }
    ::close(requests[0]);
    ::close(answers[1]);
    // This process has just closed the helper's ends. Had it kept the answers' write end, the
    // reader would never see end of file when the helper dies.
    requests_ = requests[1];
    const unsigned generation = ++generation_;
    // The new thread cannot touch readers_ before the caller releases mutex_, so its own entry is
    // in place by then.
    readers_[generation] = std::thread([this, fd = answers[0], generation] { readAnswers(fd, generation); });
}

void BrightnessHelper::readAnswers(int fd, unsigned generation) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        // Parsed before the lock, which the askers' threads take too.
        std::vector<nlohmann::json> lines;
        // A read may end in the middle of a line; the rest stays in pending until its newline
        // arrives. Malformed JSON is discarded without an exception.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            auto line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (line.is_object() && line.contains("id") && line["id"].is_number_integer()) {
                lines.push_back(std::move(line));
            }
        }
        const std::lock_guard lock(mutex_);
        for (auto& line : lines) {
            const auto waiter = waiting_.find(line["id"].get<long>());
            if (waiter == waiting_.end()) {
                continue; // its asker gave up waiting
            }
            Answer answer;
            if (line.contains("brightness") && line["brightness"].is_number()) {
                answer.brightness = line["brightness"].get<double>();
            } else {
                answer.error = line.value("error", std::string("no answer"));
                answer.cause = line.value("cause", std::string("other"));
            }
            waiter->second->answer = std::move(answer);
            // Notified with the mutex held: the waiter lives on the asker's stack and cannot go
            // away before the lock is released.
            waiter->second->answered.notify_one();
            waiting_.erase(waiter);
        }
    }
    ::close(fd);
    const std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->second->generation == generation) {
            it->second->answer = Answer{std::nullopt, "lightwren-ddc serve ended", endedCause};
            it->second->answered.notify_one();
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // The destructor has emptied readers_, so the lookup below would throw, and no new helper may
    // start.
    if (closing_) {
        return; // the destructor joins it
    }
    // A thread cannot join itself, and destroying a joinable std::thread ends the program, so it
    // detaches before its entry goes.
    readers_.at(generation).detach();
    readers_.erase(generation);
    if (generation != generation_) {
        return;
    }
    ::close(requests_);
    requests_ = -1;
    pid_ = 0;
    // Started again at once: it is also the guard of whatever the journal owes.
    try {
        startLocked();
    } catch (const Error&) {
        // The next request tries again and says why.
    }
}

void BrightnessHelper::ensureRunning() {
    const std::lock_guard lock(mutex_);
    if (requests_ < 0) {
        startLocked();
    }
}

int BrightnessHelper::pid() {
    const std::lock_guard lock(mutex_);
    return pid_;
}

BrightnessHelper::Answer BrightnessHelper::request(const std::string& display, std::optional<double> target,
                                                   std::chrono::milliseconds limit) {
    // One deadline covers both attempts: with a limit of 2000 ms and a helper that dies after 500,
    // the second has 1500 left.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int attempt = 0;; ++attempt) {
        std::unique_lock lock(mutex_);
        if (requests_ < 0) {
            startLocked();
        }
        const long id = nextId_++;
        nlohmann::json line{{"id", id}, {"op", target ? "set" : "get"}, {"display", display}};
        if (target) {
            line["value"] = *target;
        }
        Waiter waiter{generation_, std::nullopt, {}};
        // The map points into this stack frame. The reader removes the entry as it answers, and a
        // timeout removes it below, so a late answer finds no waiter.
        waiting_[id] = &waiter;
        // A helper that has just died shows as the reader's end of file, which answers this request.
        const std::string text = line.dump() + "\n";
        writeWithoutSigpipe(requests_, text.data(), text.size());
        if (!waiter.answered.wait_until(lock, end, [&] { return waiter.answer.has_value(); })) {
            waiting_.erase(id);
            throw Error("The monitor did not complete the brightness command.");
        }
        Answer answer = std::move(*waiter.answer);
        // The reader keeps the mutex until it has tried a restart, so the second attempt finds
        // either the new pipe or a negative requests_ and starts a helper itself. A second death
        // is returned to the caller.
        if (answer.cause == endedCause && attempt == 0) {
            continue;
        }
        return answer;
    }
}

// Takes effect only before the first shared() call, which copies the path into the helper.
void BrightnessHelper::guardJournal(std::filesystem::path journal) {
    const std::lock_guard lock(sharedMutex);
    sharedJournal = std::move(journal);
}

BrightnessHelper* BrightnessHelper::shared() {
    const std::lock_guard lock(sharedMutex);
    // Never destroyed: its readers may still wake while the process exits.
    static BrightnessHelper* helper = nullptr;
    // The tool is looked for once; if it is not found, later calls keep returning null.
    static bool decided = false;
    if (!decided) {
        decided = true;
        if (const auto tool = installedBrightnessTool()) {
            helper = new BrightnessHelper(*tool, sharedJournal);
        }
    }
    return helper;
}

} // namespace lightwren

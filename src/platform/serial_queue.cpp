/*
 * Runs blocks on one thread fed from a deque. async appends under the mutex and wakes loop, and
 * sync is built on async with a promise that carries the end of the block, or its exception, back
 * to the caller.
 */
#include "platform/serial_queue.h"

#include <future>
#include <pthread.h>

namespace lightwren {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { loop(); });
    // Thread names are limited to 15 characters.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
    // Queueing from the queue's own thread would wait for a block that cannot start until this one
    // returns.
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&block, &done] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            // Empty after the wait means stopping, so blocks still queued at destruction run
            // first.
            if (blocks_.empty()) {
                return;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        // Run with the mutex released, so a block may itself call async.
        block();
    }
}

} // namespace lightwren

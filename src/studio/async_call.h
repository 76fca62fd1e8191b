#pragma once

// Awaitables for the model's coroutines. Every resumption is posted to the context object's thread
// (the main thread), so a coroutine never runs inside the caller that woke it; when the context is
// gone the post is dropped and the coroutine is never resumed.

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lightwren {

// What a background call gave: its value, or the text of the error it raised.
template <typename T> struct CallOutcome {
    std::optional<T> value;
    std::string error;
};

inline void resumeOn(QObject* context, std::coroutine_handle<> waiter) {
    QMetaObject::invokeMethod(
        context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

// Runs a blocking function on a pool thread and resumes the awaiting coroutine with its outcome.
// The context must outlive the pool's work (the model waits for its pool when it goes).
template <typename T> class BackgroundCall {
public:
    BackgroundCall(QThreadPool& pool, QObject* context, std::function<T()> work)
        : pool_(&pool), context_(context), work_(std::move(work)),
          outcome_(std::make_shared<CallOutcome<T>>()) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter) {
        pool_->start([outcome = outcome_, context = context_, waiter, work = std::move(work_)] {
            try {
                outcome->value = work();
            } catch (const std::exception& error) {
                outcome->error = error.what();
            } catch (...) {
                outcome->error = "Unexpected failure.";
            }
            resumeOn(context, waiter);
        });
    }

    CallOutcome<T> await_resume() { return std::move(*outcome_); }

private:
    QThreadPool* pool_;
    QObject* context_;
    std::function<T()> work_;
    std::shared_ptr<CallOutcome<T>> outcome_;
};

// A one-shot wake-up for one awaiting coroutine: the first fire sets the result, later ones are
// ignored. Copies share the same wake-up. Main thread only.
class Wakeup {
public:
    explicit Wakeup(QObject* context) : state_(std::make_shared<State>()) { state_->context = context; }

    void fire(bool value) const {
        if (state_->fired) {
            return;
        }
        state_->fired = true;
        state_->value = value;
        if (state_->waiter && state_->context) {
            resumeOn(state_->context, std::exchange(state_->waiter, nullptr));
        }
    }

    bool await_ready() const noexcept { return state_->fired; }
    void await_suspend(std::coroutine_handle<> waiter) const { state_->waiter = waiter; }
    bool await_resume() const noexcept { return state_->value; }

private:
    struct State {
        QPointer<QObject> context;
        bool fired = false;
        bool value = false;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_;
};

// Continues the awaiting coroutine on a later turn of the context's event loop.
class NextTurn {
public:
    explicit NextTurn(QObject* context) : context_(context) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const { resumeOn(context_, waiter); }
    void await_resume() const noexcept {}

private:
    QObject* context_;
};

} // namespace lightwren

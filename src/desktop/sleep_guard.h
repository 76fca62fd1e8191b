#pragma once

#include "studio/studio_model.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace lightwren {

// The system's sleep notices and its delay lock on sleep.
class SleepNotices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // A held delay lock, released when the last copy goes; empty when the system refused one.
    using Lock = std::shared_ptr<void>;
    virtual Lock takeDelayLock() = 0;

Q_SIGNALS:
    // true just before the machine sleeps, false after it woke.
    void prepareForSleep(bool starting);
};

// logind over the system bus. Without a system bus it never announces anything and grants no lock.
class LogindSleepNotices : public SleepNotices {
    Q_OBJECT

public:
    explicit LogindSleepNotices(QObject* parent = nullptr);
    Lock takeDelayLock() override;

private Q_SLOTS:
    void onPrepareForSleep(bool starting);

private:
    bool connected_ = false;
};

// Sleep stops a running session, and while any monitor is under control a delay lock keeps the
// machine awake until its brightness is restored.
class SleepGuard : public QObject {
    Q_OBJECT

public:
    SleepGuard(StudioModel* model, SleepNotices* notices, QObject* parent = nullptr);
    bool holdsLock() const { return lock_ != nullptr; }

private:
    void update();
    void onPrepareForSleep(bool starting);

    QPointer<StudioModel> model_;
    SleepNotices* notices_;
    SleepNotices::Lock lock_;
    bool sleeping_ = false;
    bool refused_ = false;
};

} // namespace lightwren

#pragma once

#include "studio/studio_model.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace lightwren {

// Every quit request (menu, tray, last window, signals, logout) comes here. With a session running or
// a monitor being switched, the quit waits for the model's onStopped, so monitors are restored first.
class QuitController : public QObject {
    Q_OBJECT

public:
    QuitController(StudioModel* model, std::function<void()> quitNow, QObject* parent = nullptr);

    // True when the quit went ahead at once, false when it waits for the model to come to rest.
    Q_INVOKABLE bool requestQuit();
    bool quitPending() const { return pending_; }

private:
    QPointer<StudioModel> model_;
    std::function<void()> quitNow_;
    bool pending_ = false;
};

} // namespace lightwren

#pragma once

#include "studio/studio_model.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

class QScreen;
struct udev;
struct udev_monitor;

namespace lightwren {

// Re-reads the monitors whenever the screen set changes: Qt's screens, and udev "drm" events, which
// also catch a monitor that is plugged in without becoming a screen of this session.
class DisplayChangeWatcher : public QObject {
    Q_OBJECT

public:
    explicit DisplayChangeWatcher(StudioModel* model, QObject* parent = nullptr);
    ~DisplayChangeWatcher() override;
    DisplayChangeWatcher(const DisplayChangeWatcher&) = delete;
    DisplayChangeWatcher& operator=(const DisplayChangeWatcher&) = delete;

private:
    void watchScreen(QScreen* screen);
    void readUdevEvents();
    void refresh();

    QPointer<StudioModel> model_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace lightwren

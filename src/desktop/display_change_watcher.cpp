/*
 * Tells the model that the displays changed outside, from two sources that both end in refresh().
 * Qt's screen signals are connected first, for the screens already present and for those added
 * later. A udev netlink socket is then opened, and its notifier calls readUdevEvents() on the
 * event loop, so no extra thread is needed.
 */
#include "desktop/display_change_watcher.h"

#include <QGuiApplication>
#include <QScreen>
#include <libudev.h>

namespace lightwren {

DisplayChangeWatcher::DisplayChangeWatcher(StudioModel* model, QObject* parent)
    : QObject(parent), model_(model) {
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        refresh();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DisplayChangeWatcher::refresh);

    udev_ = udev_new();
    if (udev_ != nullptr) {
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    }
    // A failed udev_new() also lands here, since monitor_ then stays null, and the short circuit
    // keeps the later calls from receiving a null monitor.
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "drm", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Qt's own screen signals still cover the common cases.
        qWarning("Cannot watch udev for monitor changes; relying on screen changes alone.");
        return;
    }
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DisplayChangeWatcher::readUdevEvents);
}

DisplayChangeWatcher::~DisplayChangeWatcher() {
    // Goes first because it watches the monitor's descriptor, which closes with the monitor's last
    // reference.
    delete notifier_;
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

void DisplayChangeWatcher::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &DisplayChangeWatcher::refresh);
}

void DisplayChangeWatcher::readUdevEvents() {
    bool changed = false;
    // Empties the queue so that a burst of events costs one refresh; each device received is a
    // reference to release here.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        changed = true;
        udev_device_unref(device);
    }
    if (changed) {
        refresh();
    }
}

void DisplayChangeWatcher::refresh() {
    if (model_) {
        model_->displaysChangedOutside();
    }
}

} // namespace lightwren

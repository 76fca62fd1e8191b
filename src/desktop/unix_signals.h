#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>

namespace lightwren {

// Turns Unix signals into a Qt signal on the main thread. The handler only writes the signal's
// number into a pipe; everything else happens when the event loop reads it.
class UnixSignalNotifier : public QObject {
    Q_OBJECT

public:
    // One instance per process; later ones take the signals over.
    UnixSignalNotifier(std::initializer_list<int> signals, QObject* parent = nullptr);
    ~UnixSignalNotifier() override;
    UnixSignalNotifier(const UnixSignalNotifier&) = delete;
    UnixSignalNotifier& operator=(const UnixSignalNotifier&) = delete;

Q_SIGNALS:
    void received(int signal);

private:
    void drain();

    int pipe_[2] = {-1, -1};
    std::vector<int> signals_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace lightwren

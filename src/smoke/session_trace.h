#pragma once

#include <QObject>
#include <QString>
#include <cstdio>

namespace lightwren {

class StudioModel;

// What a session does, one JSON object a line, for end-to-end tests that watch the whole application
// from outside: each reading, each change of the reading notice and the status, when the camera is
// read and when the next reading is due (seconds on the monotonic clock).
class SessionTrace : public QObject {
public:
    // Nothing is traced when the file cannot be opened; that is said on stderr.
    SessionTrace(StudioModel& model, const QString& file, QObject* parent = nullptr);
    ~SessionTrace() override;
    SessionTrace(const SessionTrace&) = delete;
    SessionTrace& operator=(const SessionTrace&) = delete;

private:
    void write(const QString& event, const QVariantMap& values);

    StudioModel& model_;
    std::FILE* file_ = nullptr;
    qsizetype readings_ = 0;
    QString notice_;
    QString status_;
};

} // namespace lightwren

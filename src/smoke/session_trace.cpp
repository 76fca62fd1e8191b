/*
 * Appends a line of JSON to a file whenever the model signals a change worth tracing. Each handler
 * reads the current value back from the model and passes it to write, which adds the event's name
 * and time. The reading, notice and status handlers also compare with what they saw last, so a
 * signal that brings nothing new for them leaves no line.
 */
#include "smoke/session_trace.h"

#include "platform/clock.h"
#include "studio/studio_model.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

namespace lightwren {

SessionTrace::SessionTrace(StudioModel& model, const QString& file, QObject* parent)
    : QObject(parent), model_(model) {
    // Append mode keeps the lines already in the file; "e" closes the descriptor in programs this
    // process executes.
    file_ = std::fopen(file.toLocal8Bit().constData(), "ae");
    if (file_ == nullptr) {
        std::fprintf(stderr, "lightwren: cannot trace the session to %s: %s\n",
                     file.toLocal8Bit().constData(), std::strerror(errno));
        // Leaving before any connection is made is what keeps write from ever meeting a null
        // file_.
        return;
    }
    connect(&model, &StudioModel::readingsChanged, this, [this] {
        const QVariantList readings = model_.readingsValue();
        if (readings.size() > readings_ && !readings.isEmpty()) {
            const QVariantMap latest = readings.last().toMap();
            write(QStringLiteral("reading"),
                  {{QStringLiteral("luma"), latest.value(QStringLiteral("luma"))}});
        }
        // Updated on shrinking too: after a list of 5 is cleared, the count drops to 0 and the
        // next first reading is written.
        readings_ = readings.size();
    });
    connect(&model, &StudioModel::readingTroubleChanged, this, [this] {
        if (model_.readingNotice() != notice_) {
            notice_ = model_.readingNotice();
            write(QStringLiteral("notice"), {{QStringLiteral("text"), notice_},
                                             {QStringLiteral("details"), model_.readingNoticeDetails()}});
        }
    });
    connect(&model, &StudioModel::stateChanged, this, [this] {
        if (model_.status() != status_) {
            status_ = model_.status();
            write(QStringLiteral("status"), {{QStringLiteral("text"), status_}});
        }
    });
    connect(&model, &StudioModel::capturingChanged, this, [this] {
        write(QStringLiteral("capturing"), {{QStringLiteral("on"), model_.capturing()}});
    });
    connect(&model, &StudioModel::runningChanged, this, [this] {
        write(QStringLiteral("running"), {{QStringLiteral("on"), model_.running()}});
    });
    connect(&model, &StudioModel::nextSampleChanged, this, [this] {
        const QVariant next = model_.nextSampleValue();
        if (next.isValid()) {
            // The session's wall-clock plan, said on the clock the other events use.
            const double in =
                static_cast<double>(QDateTime::currentDateTimeUtc().msecsTo(next.toDateTime())) / 1000.0;
            // A reading planned 12.5 s ahead at uptime 1000 gives 1012.5; one already overdue
            // gives a value below the present uptime.
            write(QStringLiteral("next"), {{QStringLiteral("due"), clock::uptime() + in}});
        }
    });
}

SessionTrace::~SessionTrace() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void SessionTrace::write(const QString& event, const QVariantMap& values) {
    QJsonObject line = QJsonObject::fromVariantMap(values);
    // Inserted after the values, so "event" and "at" replace any value of the same name.
    line.insert(QStringLiteral("event"), event);
    line.insert(QStringLiteral("at"), clock::uptime());
    std::fprintf(file_, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    // Flushed per line so that a reader following the file sees each event at once, and an abrupt
    // exit loses none already written.
    std::fflush(file_);
}

} // namespace lightwren

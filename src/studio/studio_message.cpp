/*
 * Picks a banner message's sentence by its kind and tells notices from problems. Sentences are
 * looked up in the translations before names and details are put in, so the lookup key does not
 * vary with the monitor or file.
 */
#include "studio/studio_message.h"

#include <QCoreApplication>

namespace lightwren {

bool isNotice(const StudioMessage& message) {
    return message.kind == StudioMessage::Kind::RestoredAfterStop;
}

QString messageText(const StudioMessage& message) {
    using Kind = StudioMessage::Kind;
    switch (message.kind) {
    case Kind::CameraAccessOff:
        return QCoreApplication::translate(
            "StudioMessage", "Camera access is off. Add your user to the video group, then log in again.");
    case Kind::NoDisplays:
        return QCoreApplication::translate(
            "StudioMessage", "No external displays connected. Connect a monitor and start again.");
    case Kind::ControlFailed:
        return QCoreApplication::translate(
            "StudioMessage",
            "Monitor control could not start. Check the display errors below and DDC/CI access (see "
            "lightwren-ddc detect).");
    case Kind::RestoreFailed:
        return QCoreApplication::translate("StudioMessage", "Could not restore: %1.")
            .arg(message.subjects.join(QStringLiteral(", ")));
    case Kind::RestoredAfterStop:
        // The count picks the plural form as well as replacing %n, so 1 and 3 can read differently
        // in a translation.
        return QCoreApplication::translate(
            "StudioMessage", "Restored the brightness of %n monitor(s) after an unexpected stop.", "",
            message.count);
    case Kind::JournalNotice:
    case Kind::CurvesNotice:
        return message.details;
    case Kind::ExportFailed:
        return QCoreApplication::translate("StudioMessage", "Could not export: %1").arg(message.details);
    case Kind::PreferencesUnsaved:
        // value(0) gives an empty string when no file name was passed, where indexing would be out
        // of range.
        return QCoreApplication::translate(
                   "StudioMessage",
                   "Could not save your preferences to %1. The change lasts until Lightwren quits.")
            .arg(message.subjects.value(0));
    }
    // Reached only by a value outside the enumerators; without a default label the compiler can
    // point out a kind left unhandled.
    return message.details;
}

} // namespace lightwren

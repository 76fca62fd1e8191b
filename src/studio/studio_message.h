#pragma once

#include <QString>
#include <QStringList>

namespace lightwren {

// A message of the window's banner. Its kind decides how it is shown and when it goes; the text is
// made from the kind, its subjects and the system's details where it is shown.
struct StudioMessage {
    enum class Kind {
        CameraAccessOff,    // the user may not open cameras
        NoDisplays,         // a session found no external monitor
        ControlFailed,      // no monitor could be driven when a session started
        RestoreFailed,      // subjects: the monitors that kept another brightness
        RestoredAfterStop,  // a notice: `count` monitors given back after an unexpected stop
        JournalNotice,      // details: what the restore journal reports about itself
        CurvesNotice,       // details: what the learned brightness file reports about itself
        ExportFailed,       // subjects: the file; details: why
        PreferencesUnsaved, // subjects: the settings file
    };

    Kind kind;
    QStringList subjects;
    QString details;
    int count = 0;

    bool operator==(const StudioMessage&) const = default;
};

// Something done for the user rather than something wrong: shown as information, the status pill
// stays plain.
bool isNotice(const StudioMessage& message);

// The sentence the banner shows, in the user's language.
QString messageText(const StudioMessage& message);

} // namespace lightwren

#pragma once

#include "studio/preference_store.h"

#include <QString>
#include <memory>
#include <optional>

namespace lightwren {

// The desktop's autostart entry that starts `lightwren --background` at login
// ($XDG_CONFIG_HOME/autostart/lightwren.desktop).
class LoginAutostart {
public:
    // The entry's path; `configHome` empty means the user's ($XDG_CONFIG_HOME, else ~/.config).
    explicit LoginAutostart(QString configHome = {});

    QString entryPath() const;
    bool present() const;
    // The entry as it is on disk; empty when there is none.
    QByteArray text() const;
    // Writes (on) or removes (off) the entry. Nothing on success, else a text fit for the user.
    std::optional<QString> set(bool on, const QString& executable) const;

    // The entry's text for this executable.
    static QByteArray entryText(const QString& executable);
    // The executable as a desktop entry's Exec field word: quoted only when it has to be.
    static QString execWord(const QString& executable);

private:
    QString configHome_;
};

// "Follow the room from login": the stored `followAtLogin` and the autostart entry, kept together.
class LoginFollow {
public:
    // The standard store, the user's autostart folder and this executable.
    LoginFollow();
    LoginFollow(std::shared_ptr<QSettings> store, LoginAutostart autostart, QString executable);

    bool on() const;
    // Writes or removes the entry, then stores the choice. Nothing on success; else what went
    // wrong, and the stored choice is left as it was.
    std::optional<QString> set(bool on);
    // While the choice is on, puts back an entry that is missing or names another executable (a
    // user removed it, the program moved). Nothing when all is well; else what went wrong.
    std::optional<QString> keep();

private:
    PreferenceStore store_;
    LoginAutostart autostart_;
    QString executable_;
};

} // namespace lightwren

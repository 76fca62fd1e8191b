/*
 * Keeps a desktop autostart file in step with a stored preference. LoginAutostart builds, reads,
 * writes and removes the file; LoginFollow pairs it with the PreferenceStore. set() changes the
 * file first and the preference second, and turns the file back if storing fails. keep() compares
 * the file with the text that would be written now and rewrites it when they differ.
 */
#include "desktop/login_autostart.h"

#include "studio/studio_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace lightwren {

namespace {

// One reserved character is enough to quote the whole word; a plain path such as
// /usr/bin/lightwren stays bare.
bool needsQuotes(const QString& word) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return std::any_of(word.begin(), word.end(), [](QChar c) { return reserved.contains(c); });
}

// The desktop entry format unescapes the whole value before it splits Exec into words.
QString escapedValue(const QString& value) {
    // Each character is handled once, so a backslash added by the escaping is not escaped again.
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (c == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (c == u'\r') {
            escaped += QStringLiteral("\\r");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

LoginAutostart::LoginAutostart(QString configHome) : configHome_(std::move(configHome)) {
    if (configHome_.isEmpty()) {
        configHome_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
}

QString LoginAutostart::entryPath() const {
    return QDir(configHome_).filePath(QStringLiteral("autostart/lightwren.desktop"));
}

bool LoginAutostart::present() const {
    return QFileInfo::exists(entryPath());
}

// There are three layers, and their order matters: percent signs are doubled, the word is quoted,
// then the value is escaped. A path /opt/a$b is first quoted as "/opt/a\$b" and then has its
// backslash doubled, giving "/opt/a\\$b" in the file.
QString LoginAutostart::execWord(const QString& executable) {
    QString word = executable;
    // A '%' would be read as a field code.
    word.replace(u'%', QStringLiteral("%%"));
    if (needsQuotes(executable)) {
        QString quoted;
        for (const QChar c : word) {
            // These four keep a special meaning inside double quotes, so each gets a backslash;
            // the other reserved characters need only the quotes.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                quoted += u'\\';
            }
            quoted += c;
        }
        word = u'"' + quoted + u'"';
    }
    return escapedValue(word);
}

// A file that cannot be opened reads as empty, which never equals a generated entry, so keep()
// tries to write it again.
QByteArray LoginAutostart::text() const {
    QFile entry(entryPath());
    return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
}

QByteArray LoginAutostart::entryText(const QString& executable) {
    // TryExec: once the program is removed, the desktop skips the entry instead of failing at login.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Lightwren\n"
                                        "Comment=Follow the room's light from login\n"
                                        "TryExec=%2\n"
                                        "Exec=%1 --background\n"
                                        "Icon=lightwren\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execWord(executable), escapedValue(executable));
    // Both values go into one arg() call, which fills the places in a single pass; with chained
    // calls a "%2" within the path would be replaced too. TryExec is not split into words and so
    // takes the path without quotes or doubled percent signs.
    return text.toUtf8();
}

std::optional<QString> LoginAutostart::set(bool on, const QString& executable) const {
    const QString path = entryPath();
    if (!on) {
        QFile entry(path);
        // Removing an entry that is not there counts as success, so switching off twice gives no
        // error.
        if (entry.exists() && !entry.remove()) {
            return QCoreApplication::translate("LoginAutostart", "Could not remove %1: %2")
                .arg(path, entry.errorString());
        }
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return QCoreApplication::translate("LoginAutostart", "Could not create the folder of %1.").arg(path);
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the previous entry intact.
    QSaveFile entry(path);
    const QByteArray text = entryText(executable);
    if (!entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size() || !entry.commit()) {
        return QCoreApplication::translate("LoginAutostart", "Could not write %1: %2")
            .arg(path, entry.errorString());
    }
    return std::nullopt;
}

LoginFollow::LoginFollow()
    : LoginFollow(StudioModel::standardStore(), LoginAutostart(), QCoreApplication::applicationFilePath()) {}

LoginFollow::LoginFollow(std::shared_ptr<QSettings> store, LoginAutostart autostart, QString executable)
    : store_(std::move(store)), autostart_(std::move(autostart)), executable_(std::move(executable)) {}

bool LoginFollow::on() const {
    return store_.followAtLogin();
}

std::optional<QString> LoginFollow::keep() {
    // While the choice is off an existing entry is left alone. The comparison covers the whole
    // text, so a hand-edited entry is also replaced.
    if (!on() || autostart_.text() == LoginAutostart::entryText(executable_)) {
        return std::nullopt;
    }
    return autostart_.set(true, executable_);
}

std::optional<QString> LoginFollow::set(bool on) {
    // When the file cannot be changed the preference is not touched, and the two still agree.
    if (auto error = autostart_.set(on, executable_)) {
        return error;
    }
    if (!store_.setFollowAtLogin(on)) {
        // The entry decides what happens at login; the switch must not claim otherwise next time.
        autostart_.set(!on, executable_);
        return unsavedPreferenceMessage(store_.fileName());
    }
    return std::nullopt;
}

} // namespace lightwren

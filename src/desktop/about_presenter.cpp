/*
 * Puts together the translated facts about the program that a user may want to read: its version,
 * licence, source and the files it keeps. Build macros supply the version, licence, homepage and
 * README folders, while the paths of kept files are asked from the classes that own them. No
 * method here reads or changes a member, so they can be called in any order.
 */
#include "desktop/about_presenter.h"

#include "curve/curve_book.h"
#include "desktop/login_autostart.h"
#include "display/restore_journal.h"
#include "studio/exposure_memory.h"
#include "studio/studio_model.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariantMap>

namespace lightwren {

AboutPresenter::AboutPresenter(QObject* parent) : QObject(parent) {}

QString AboutPresenter::version() {
    // The number is filled in after translation, so a translator may move %1 within the sentence.
    return QCoreApplication::translate("AboutPresenter", "Version %1").arg(QStringLiteral(LIGHTWREN_VERSION));
}

QString AboutPresenter::licence() {
    const QString spdx = QStringLiteral(LIGHTWREN_LICENSE);
    // A LicenseRef is no licence a reader knows by name; say what it means.
    if (spdx.startsWith(QStringLiteral("LicenseRef-proprietary"))) {
        return QCoreApplication::translate(
            "AboutPresenter", "Proprietary: no licence to copy, change or redistribute it has been "
                              "granted yet. The bundled icons are CC0-1.0.");
    }
    return QCoreApplication::translate("AboutPresenter", "Licence: %1").arg(spdx);
}

// The folder macros must be quoted string literals, since the compiler joins each with the file
// name that follows it.
QString AboutPresenter::source() {
    // The installed one first: the tree a build came from may be gone, or on another machine.
    return source(QStringLiteral(LIGHTWREN_HOMEPAGE), {QStringLiteral(LIGHTWREN_DOC_DIR "/README.md"),
                                                       QStringLiteral(LIGHTWREN_SOURCE_DIR "/README.md")});
}

// A homepage wins, and then no README is looked for. Otherwise the order of the list is the order
// of preference, and the first regular file found ends the search.
QString AboutPresenter::source(const QString& homepage, const QStringList& readmes) {
    if (!homepage.isEmpty()) {
        return QCoreApplication::translate("AboutPresenter", "Source code: %1").arg(homepage);
    }
    const QString noHome = QCoreApplication::translate(
        "AboutPresenter",
        "Lightwren has no public home yet: its source is a Git repository, passed on with this copy.");
    for (const QString& readme : readmes) {
        if (QFileInfo(readme).isFile()) {
            return noHome + QLatin1Char(' ') +
                   QCoreApplication::translate("AboutPresenter", "How to get and build it: %1").arg(readme);
        }
    }
    return noHome;
}

QVariantList AboutPresenter::storedFiles() {
    const auto kept = [](const QString& what, const QString& path) {
        return QVariantMap{{QStringLiteral("what"), what}, {QStringLiteral("path"), path}};
    };
    // Paths are listed without a check that anything exists there yet. The last entry is a
    // statement and not a file, so whoever shows the list must cope with an empty path.
    return {
        kept(QCoreApplication::translate("AboutPresenter", "Preferences"),
             StudioModel::standardStore()->fileName()),
        kept(QCoreApplication::translate("AboutPresenter",
                                         "Brightness owed to monitors, until it is given back"),
             QString::fromStdString(RestoreJournal::standardFile().string())),
        kept(QCoreApplication::translate("AboutPresenter", "Brightness learned from your changes"),
             QString::fromStdString(CurveBook::standardFile().string())),
        kept(QCoreApplication::translate("AboutPresenter",
                                         "Each camera's last exposure, so a session starts quickly"),
             QString::fromStdString(ExposureMemory::standardFile().string())),
        kept(QCoreApplication::translate("AboutPresenter",
                                         "The login entry, while following the room from login"),
             LoginAutostart().entryPath()),
        kept(QCoreApplication::translate(
                 "AboutPresenter", "Readings stay in memory until you export them; no image is ever stored."),
             QString()),
    };
}

bool AboutPresenter::releaseBuild() {
    // The macro must be defined with a value, 0 for other builds; without a definition this does
    // not compile.
    return LIGHTWREN_RELEASE_BUILD != 0;
}

} // namespace lightwren

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// What the About window tells: the build, its licence, where it comes from and every file
// Lightwren keeps on this computer, with its real path.
class AboutPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString licence READ licence CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(QVariantList storedFiles READ storedFiles CONSTANT)
    Q_PROPERTY(bool releaseBuild READ releaseBuild CONSTANT)

public:
    explicit AboutPresenter(QObject* parent = nullptr);

    static QString version();
    static QString licence();
    static QString source();
    // Where the source is: the homepage when there is one; else that there is none, and the first
    // README of `readmes` that exists on this computer, which says how to get and build it.
    static QString source(const QString& homepage, const QStringList& readmes);
    // One entry per thing kept: {what, path}; the path is empty for what has no file.
    static QVariantList storedFiles();
    // The package is the release; every other build says that it is a testing one.
    static bool releaseBuild();
};

} // namespace lightwren

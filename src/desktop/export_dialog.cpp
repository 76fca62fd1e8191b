#include "desktop/export_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

namespace lightwren {

namespace {

const QString jsonSuffix = QStringLiteral("json");

QString withSuffix(QString path) {
    if (QFileInfo(path).suffix().isEmpty()) {
        path += u'.' + jsonSuffix;
    }
    return path;
}

} // namespace

ExportDialog::ExportDialog(const QString& suggestedName, QWidget* parent)
    : QFileDialog(parent, QCoreApplication::translate("ExportDialog", "Export Readings"), startFolder(),
                  QStringLiteral("JSON (*.json)")) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(jsonSuffix);
    selectFile(suggestedName);
}

QString ExportDialog::startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

void ExportDialog::accept() {
    typed_.clear();
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit != nullptr && edit->isVisible() ? edit->text() : QString();
    if (!text.contains(u'"')) {
        QFileDialog::accept();
        return;
    }
    const QString path = withSuffix(QDir(directory()).absoluteFilePath(text));
    if (QFileInfo(path).isDir()) {
        return;
    }
    if (QFileInfo::exists(path) &&
        QMessageBox::warning(
            this, windowTitle(),
            QCoreApplication::translate("ExportDialog", "%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    typed_ = path;
    QDialog::accept();
}

std::optional<std::string> ExportDialog::location() const {
    if (result() != QDialog::Accepted) {
        return std::nullopt;
    }
    QString chosen = typed_;
    if (chosen.isEmpty()) {
        const QStringList files = selectedFiles();
        if (files.isEmpty() || files.first().isEmpty()) {
            return std::nullopt;
        }
        // A desktop's own dialog may not add the suffix itself.
        chosen = withSuffix(files.first());
    }
    return chosen.toStdString();
}

std::optional<std::string> chooseExportLocation(const std::string& suggestedName) {
    ExportDialog dialog(QString::fromStdString(suggestedName));
    dialog.exec();
    return dialog.location();
}

} // namespace lightwren

/*
 * Asks where to save an export and returns the path, or nothing when the dialog is cancelled. The
 * dialog runs modally, and its result is read only after it closes. Acceptance takes one of two
 * paths: ordinary names go through QFileDialog, while names with a double quote are resolved here
 * and kept in typed_, which location() prefers over the dialog's own selection. On first use,
 * before Qt has stored any dialog settings, the sidebar and column widths are also set up.
 */
#include "desktop/export_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

namespace lightwren {

namespace {

const QString jsonSuffix = QStringLiteral("json");

// "readings" becomes "readings.json", while a name that already has some suffix, such as
// "readings.txt", is left alone.
QString withSuffix(QString path) {
    if (QFileInfo(path).suffix().isEmpty()) {
        path += u'.' + jsonSuffix;
    }
    return path;
}

// Where the user has kept no places of their own, Qt's dialog offers only the computer and the
// home folder; the documents folder, where the export opens, belongs beside them.
QList<QUrl> places() {
    QList<QUrl> urls{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath())};
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // A desktop may point these folders at the home folder itself, which is already in the
        // list.
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && QDir(folder) != QDir::home()) {
            urls.append(QUrl::fromLocalFile(folder));
        }
    }
    return urls;
}

// Qt's dialog keeps what the user left (places, widths, columns) once it has been used.
bool keptByQt() {
    QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    return qt.contains(QStringLiteral("FileDialog/qtVersion"));
}

} // namespace

ExportDialog::ExportDialog(const QString& suggestedName, QWindow* owner)
    : QFileDialog(nullptr, QCoreApplication::translate("ExportDialog", "Export Readings"), startFolder(),
                  QStringLiteral("JSON (*.json)")) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(jsonSuffix);
    selectFile(suggestedName);
    firstUse_ = !keptByQt();
    if (firstUse_) {
        setSidebarUrls(places());
    }
    // Qt's own dialog opens small enough to cut the places' names; a desktop's own sizes itself.
    resize(QSize(760, 480).expandedTo(sizeHint()));
    if (owner != nullptr) {
        // A widget has no windowHandle() until its native window exists, so it is created here,
        // ahead of the first show.
        createWinId();
        windowHandle()->setTransientParent(owner);
    }
}

namespace {

QWindow* focusedOrFirstShownWindow() {
    if (QWindow* focused = QGuiApplication::focusWindow()) {
        return focused;
    }
    // No window has the focus while another application is in front. The type test passes over
    // popups, tooltips and dialogs; with none left the dialog simply gets no owner.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() == Qt::Window) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

void ExportDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (!firstUse_) {
        return;
    }
    // Cleared at once, so showing the same dialog again keeps widths the user has changed since.
    firstUse_ = false;
    // Room for the places' names, and the file names take what the other columns leave.
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter")); splitter != nullptr) {
        const int total = splitter->width();
        // A 720 pixel splitter gives the places 190; one of 300 gives them 100, leaving the files
        // two thirds.
        const int places = std::min(190, total / 3);
        splitter->setSizes({places, total - places});
    }
    if (auto* files = findChild<QTreeView*>(QStringLiteral("treeView")); files != nullptr) {
        QHeaderView* header = files->header();
        int others = 0;
        for (int column = 1; column < header->count(); ++column) {
            others += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
        }
        // With a 560 pixel viewport and 300 taken by the other visible columns, the name column
        // grows to 260. It is never made narrower than it was.
        header->resizeSection(0, std::max(header->sectionSize(0), files->viewport()->width() - others));
    }
}

QString ExportDialog::startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

// QFileDialog reads double quotes as separators between several file names, so a name containing
// one cannot go through it. Without a visible name field the text counts as empty and the base
// class decides.
void ExportDialog::accept() {
    // A path left from an earlier attempt would otherwise win over the selection in location().
    typed_.clear();
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit != nullptr && edit->isVisible() ? edit->text() : QString();
    if (!text.contains(u'"')) {
        QFileDialog::accept();
        return;
    }
    // This path skips QFileDialog::accept(), so the suffix, the folder test and the question
    // before overwriting are all done here. An absolute name typed by the user stays as it is.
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
    // QDialog's version, not QFileDialog's, which would split the name at its quotes.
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
    ExportDialog dialog(QString::fromStdString(suggestedName), focusedOrFirstShownWindow());
    dialog.exec();
    return dialog.location();
}

} // namespace lightwren

// The export's save dialog, driven as a user fills it in: where it opens and where the file goes.

#include "desktop/export_dialog.h"
#include "studio/readings_export.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QUrl>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace lightwren {
namespace {

// A variable set for a scope, and put back as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value)
        : name_(name),
          previous_(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// HOME, and the settings in it, pointed at a fresh folder for the test's length.
class FreshHome {
public:
    test::TempDir home;

private:
    ScopedVariable home_{"HOME", home.path().string()};
    ScopedVariable config_{"XDG_CONFIG_HOME", (home.path() / ".config").string()};
};

TEST(ExportDialog, OpensInTheDocumentsFolderWhereThereIsOne) {
    FreshHome fresh;
    const QString home = QString::fromStdString(fresh.home.path().string());
    // Nothing has been created under the fresh home yet, so the fallback is the home folder
    // itself. The same call after Documents exists must give the new answer, which shows the
    // folder is looked up on each call.
    EXPECT_EQ(QDir(ExportDialog::startFolder()), QDir(home));
    std::filesystem::create_directory(fresh.home.file("Documents"));
    EXPECT_EQ(QDir(ExportDialog::startFolder()), QDir(home + "/Documents"));
    ExportDialog dialog(QStringLiteral("Lightwren-2025-03-04T10-20-30Z.json"));
    EXPECT_EQ(dialog.directory(), QDir(home + "/Documents"));
}

// It belongs to the window it was asked from, and until Qt's dialog keeps the user's own places it
// offers the documents folder beside the computer and the home folder.
TEST(ExportDialog, BelongsToItsWindowAndOffersTheDocumentsFolder) {
    FreshHome fresh;
    std::filesystem::create_directory(fresh.home.file("Documents"));
    const QUrl documents = QUrl::fromLocalFile(QString::fromStdString(fresh.home.file("Documents").string()));
    QWindow owner;
    {
        ExportDialog dialog(QStringLiteral("x.json"), &owner);
        ASSERT_NE(dialog.windowHandle(), nullptr);
        EXPECT_EQ(dialog.windowHandle()->transientParent(), &owner);
        EXPECT_TRUE(dialog.sidebarUrls().contains(documents));
        EXPECT_GE(dialog.width(), 760);
    }
    // Places the user left in Qt's dialog are theirs.
    {
        QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
        qt.setValue(QStringLiteral("FileDialog/qtVersion"), QStringLiteral(QT_VERSION_STR));
        qt.setValue(QStringLiteral("FileDialog/shortcuts"), QStringList{QStringLiteral("file:")});
    }
    ExportDialog dialog(QStringLiteral("x.json"));
    EXPECT_FALSE(dialog.sidebarUrls().contains(documents));
    EXPECT_EQ(dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr, nullptr);
}

TEST(ExportDialog, SavesUnderTheNameTypedWithJsonAddedWhenItHasNoSuffix) {
    test::TempDir folder;
    struct Case {
        QString typed;
        std::string saved;
    };
    // Only a name without a suffix gains .json. A different suffix such as .txt is left as typed.
    const std::vector<Case> cases{
        {"readings", "readings.json"},
        {"morning.json", "morning.json"},
        {"morning.txt", "morning.txt"},
        // Qt's own dialog reads quotes as separators between several names.
        {"the \"good\" light", "the \"good\" light.json"},
        {"a\"b.json", "a\"b.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ExportDialog dialog(QStringLiteral("Lightwren-2025-03-04T10-20-30Z.json"));
        // The line edit looked up below belongs to Qt's own widget dialog, so a native platform
        // dialog has to be ruled out before opening.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        dialog.open();
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "Lightwren-2025-03-04T10-20-30Z.json");
        edit->setText(c.typed);
        dialog.accept();
        EXPECT_EQ(dialog.location(), (folder.path() / c.saved).string());
    }
}

TEST(ExportDialog, CancelledChoosesNothing) {
    ExportDialog dialog(QStringLiteral("x.json"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.open();
    dialog.reject();
    EXPECT_EQ(dialog.location(), std::nullopt);
}

TEST(ExportFile, AFailureNamesThePathAndASuccessWritesTheBytes) {
    test::TempDir folder;
    const std::string missing = (folder.path() / "no" / "such" / "folder" / "out.json").string();
    const auto failure = writeExportFile(missing, "{}");
    ASSERT_TRUE(failure);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(failure->rfind(missing + ": ", 0), 0u) << *failure;
    // The separator takes two characters, so a longer message proves that some reason follows the
    // path.
    EXPECT_GT(failure->size(), missing.size() + 2);

    EXPECT_EQ(writeExportFile(folder.file("out.json").string(), "{\"a\": 1}"), std::nullopt);
    EXPECT_EQ(folder.read("out.json"), "{\"a\": 1}");
    // An existing file is replaced.
    EXPECT_EQ(writeExportFile(folder.file("out.json").string(), "[]"), std::nullopt);
    // Two bytes replace the earlier eight, so any leftover tail of the old content would show
    // here.
    EXPECT_EQ(folder.read("out.json"), "[]");
}

} // namespace
} // namespace lightwren

// What the About window says about the source: something the reader can follow on this computer,
// never the folder a build happened in.

#include "desktop/about_presenter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// The whole text when there is neither a homepage nor a README; with a README, its path is
// appended to this.
const QString noHome = QStringLiteral(
    "Lightwren has no public home yet: its source is a Git repository, passed on with this copy.");

// One file that exists, one path in a folder that does not, and the temporary folder itself are
// the candidates. The homepage case also passes an installed README, which must stay unmentioned.
// With gone before installed, the first path is passed over and the second is named, while the
// folder exists and still yields the bare text.
TEST(AboutSource, NamesTheHomepageElseTheFirstReadmeThatExists) {
    TempDir dir;
    dir.write("README.md", "# Lightwren\n");
    const QString installed = QString::fromStdString(dir.file("README.md").string());
    const QString gone = QString::fromStdString(dir.file("gone/README.md").string());
    const QString folder = QString::fromStdString(dir.path().string());
    const struct {
        const char* name;
        QString homepage;
        QStringList readmes;
        QString text;
    } cases[] = {
        {"a homepage",
         QStringLiteral("https://example.org/lightwren/"),
         {installed},
         QStringLiteral("Source code: https://example.org/lightwren/")},
        {"the installed README", {}, {installed, gone}, noHome + " How to get and build it: " + installed},
        {"the tree's README when none is installed",
         {},
         {gone, installed},
         noHome + " How to get and build it: " + installed},
        {"a folder is no README", {}, {folder}, noHome},
        {"no README left", {}, {gone}, noHome},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AboutPresenter::source(c.homepage, c.readmes), c.text) << c.name;
    }
}

} // namespace
} // namespace lightwren::test

// The restore journal on disk: what it keeps, what it refuses to trust, and who may use it.

#include "display/restore_journal.h"
#include "display_fixture.h"
#include "luma/probe_error.h"
#include "platform/json_text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string left = test::deskLeftId;
const std::string right = test::deskRightId;

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RestoreJournalTest : public testing::Test {
protected:
    fs::path file() const { return dir.path() / "state" / "restore-journal.json"; }
    TempDir dir;
    std::ostringstream warnings;
    RestoreJournal journal{file(), warnings};
};

TEST_F(RestoreJournalTest, KeepsTheFirstOriginalUntilForgotten) {
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(fs::exists(file()));

    EXPECT_EQ(journal.keep(left, 0.6), 0.6);
    EXPECT_EQ(journal.keep(right, 0.3), 0.3);
    // A later brightness is not the original.
    EXPECT_EQ(journal.keep(left, 0.4), 0.6);
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{left, 0.6}, {right, 0.3}}));
    // Another reader (the next start, lightwren-ddc restore) sees the same, in the documented form.
    EXPECT_EQ(RestoreJournal(file(), warnings).entries(), journal.entries());
    EXPECT_EQ(Json::parse(test::readFile(file())), (Json{{"monitors", {{left, 0.6}, {right, 0.3}}}}));

    journal.forget(left);
    journal.forget(left);
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{right, 0.3}}));
    journal.forget(right);
    EXPECT_FALSE(fs::exists(file())) << "an empty journal leaves no file";
    // No temporary file is left behind by any write.
    EXPECT_EQ(namesIn(file().parent_path()), std::vector<std::string>{});
    EXPECT_EQ(warnings.str(), "");
}

TEST_F(RestoreJournalTest, AFileThatIsNotAJournalIsSetAsideNeverTrusted) {
    const std::string valid = "{\"monitors\": {\"" + left + "\": 0.6}}";
    const std::pair<const char*, std::string> cases[] = {
        {"torn mid-write", valid.substr(0, valid.size() - 5)},
        {"empty", ""},
        {"not JSON", "brightness=60\n"},
        {"an array", "[0.6]"},
        {"a foreign object", "{\"theme\": \"dark\"}"},
        {"an extra member", "{\"monitors\": {}, \"names\": {}}"},
        {"monitors not an object", "{\"monitors\": [0.6]}"},
        {"an id that is no display id", "{\"monitors\": {\"DP-1\": 0.6}}"},
        {"a lower-case id", "{\"monitors\": {\"2df0a1d7-a485-5ce7-b2d6-0f388a3e7a53\": 0.6}}"},
        {"a percentage", "{\"monitors\": {\"" + left + "\": 60}}"},
        {"a negative brightness", "{\"monitors\": {\"" + left + "\": -0.1}}"},
        {"a text brightness", "{\"monitors\": {\"" + left + "\": \"0.6\"}}"},
        {"a boolean brightness", "{\"monitors\": {\"" + left + "\": true}}"},
        {"too large", "{\"monitors\": {}" + std::string(70000, ' ') + "}"},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        fs::create_directories(file().parent_path());
        dir.write("state/restore-journal.json", contents);
        warnings.str("");

        EXPECT_TRUE(journal.entries().empty());
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_EQ(dir.read("state/restore-journal.json.corrupt"), contents);
        const std::string warning = warnings.str();
        EXPECT_NE(warning.find("restore-journal.json.corrupt"), std::string::npos) << warning;
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;

        // A fresh journal starts in its place.
        journal.keep(right, 0.3);
        EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{right, 0.3}}));
        journal.forget(right);
    }
}

TEST_F(RestoreJournalTest, AWriteThatCannotBeMadeDurableFailsAndChangesNothing) {
    journal.keep(left, 0.6);
    // The directory's place is taken by a file, so no journal can be written there.
    TempDir other;
    other.write("state", "not a directory");
    RestoreJournal blocked(other.path() / "state" / "restore-journal.json", warnings);
    try {
        blocked.keep(left, 0.6);
        FAIL() << "the write went through";
    } catch (const ProbeError& error) {
        EXPECT_NE(std::string(error.what()).find("Could not save the restore journal"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(blocked.entries().empty());
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{left, 0.6}}));
}

TEST_F(RestoreJournalTest, OneOwnerAtATimeAndNoChildKeepsIt) {
    auto owner = std::make_unique<RestoreJournal>(file(), warnings);
    ASSERT_TRUE(owner->claim());
    EXPECT_TRUE(owner->claim()) << "claiming again is harmless";
    EXPECT_FALSE(journal.claim());

    // A child started by the owner outlives it; it must not hold the journal.
    ASSERT_EQ(std::system("sleep 3 >/dev/null 2>&1 &"), 0);
    owner.reset();
    EXPECT_TRUE(journal.claim());
}

TEST(RestoreJournalFileTest, LivesInTheStateHome) {
    struct Case {
        const char* name;
        std::optional<std::string> stateHome;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"state home set", "/tmp/state", "/tmp/state/lightwren/restore-journal.json"},
        {"state home unset", std::nullopt, "/home/ana/.local/state/lightwren/restore-journal.json"},
        {"state home empty", "", "/home/ana/.local/state/lightwren/restore-journal.json"},
        {"state home relative", "state", "/home/ana/.local/state/lightwren/restore-journal.json"},
    };
    const test::ScopedEnvironment home("HOME", "/home/ana");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnvironment state("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(RestoreJournal::standardFile(), fs::path(c.expected));
    }
}

} // namespace
} // namespace lightwren

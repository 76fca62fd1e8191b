// The restore journal on disk: what it keeps, what it refuses to trust, and who may use it.

#include "display/restore_journal.h"
#include "display_fixture.h"
#include "platform/error.h"
#include "platform/json_text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string left = test::deskLeftId;
const std::string right = test::deskRightId;

// Sorted, because a directory iterator gives the names in no fixed order and the tests compare
// whole lists.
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
    // The fixture does not create the state folder. Tests that write the file by hand create it
    // first; in the others the journal has to do so itself.
    fs::path file() const { return dir.path() / "state" / "restore-journal.json"; }
    TempDir dir;
    std::ostringstream warnings;
    // The members are initialised in the order they are declared, and this one needs both others:
    // file() reads dir, and the journal goes on writing to warnings, which the tests read back.
    // Moving it up would use them before they exist.
    RestoreJournal journal{file(), warnings};
};

TEST_F(RestoreJournalTest, KeepsTheFirstOriginalUntilForgotten) {
    // Reading a journal that does not exist gives no entries and creates no file.
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(fs::exists(file()));

    // keep() returns the original that is on record afterwards: the value passed in when the
    // monitor is new, and the earlier one when it already has an entry.
    EXPECT_EQ(journal.keep(left, 0.6), 0.6);
    EXPECT_EQ(journal.keep(right, 0.3), 0.3);
    // A later brightness is not the original.
    EXPECT_EQ(journal.keep(left, 0.4), 0.6);
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{left, 0.6}, {right, 0.3}}));
    // Another reader (the next start, lightwren-ddc restore) sees the same, in the documented form.
    EXPECT_EQ(RestoreJournal(file(), warnings).entries(), journal.entries());
    // Pins the form on disk: one member, monitors, that maps each id to its brightness as a
    // fraction.
    EXPECT_EQ(Json::parse(test::readFile(file())), (Json{{"monitors", {{left, 0.6}, {right, 0.3}}}}));

    journal.forget(left, 0.6);
    // The second call finds no entry for the monitor and must change nothing, the other monitor's
    // entry included.
    journal.forget(left, 0.6);
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{right, 0.3}}));
    // Without a value, forget() drops the entry whatever original it holds.
    journal.forget(right);
    EXPECT_FALSE(fs::exists(file())) << "an empty journal leaves no file";
    // No temporary file is left behind by any write; the lock stays for the next owner.
    EXPECT_EQ(namesIn(file().parent_path()), std::vector<std::string>{"restore-journal.json.lock"});
    EXPECT_EQ(warnings.str(), "");
}

// The one name a set-aside copy of the journal got in `directory`, or "" when not one.
std::string asideIn(const fs::path& directory) {
    std::vector<std::string> asides;
    for (const auto& name : namesIn(directory)) {
        if (name.starts_with("restore-journal.json.corrupt-")) {
            asides.push_back(name);
        }
    }
    // Two copies give an empty result just as none does, so a caller that checks for a name also
    // checks that the file was set aside once and not twice.
    return asides.size() == 1 ? asides.front() : std::string();
}

TEST_F(RestoreJournalTest, AFileThatIsNotAJournalIsSetAsideNeverTrusted) {
    // Cutting off the last 5 characters, 0.6}}, leaves text that ends after the colon, as a write
    // that was interrupted might.
    const std::string valid = "{\"monitors\": {\"" + left + "\": 0.6}}";
    const std::pair<const char*, std::string> cases[] = {
        {"torn mid-write", valid.substr(0, valid.size() - 5)},
        {"empty", ""},
        {"not JSON", "brightness=60\n"},
        {"an array", "[0.6]"},
        {"a foreign object", "{\"theme\": \"dark\"}"},
        {"monitors not an object", "{\"monitors\": [0.6]}"},
        {"too large", "{\"monitors\": {}" + std::string(70000, ' ') + "}"},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        // Clears the copy set aside by the previous case, as asideIn() finds a name only when
        // there is exactly one.
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        dir.write("state/restore-journal.json", contents);
        warnings.str("");

        // Reading is enough to set the file aside; the caller has not claimed the journal first.
        // Compare the next test, where a file with a few bad entries stays in place until its
        // owner reads it.
        EXPECT_TRUE(journal.entries().empty());
        EXPECT_FALSE(fs::exists(file()));
        const std::string aside = asideIn(file().parent_path());
        ASSERT_FALSE(aside.empty()) << testing::PrintToString(namesIn(file().parent_path()));
        // The copy holds the same bytes as before, so nothing the user might still want from it is
        // lost.
        EXPECT_EQ(dir.read("state/" + aside), contents);
        const std::string warning = warnings.str();
        EXPECT_NE(warning.find(aside), std::string::npos) << warning;
        // One line per file set aside, and it names the copy so that the user can find it.
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;

        // A fresh journal starts in its place.
        journal.keep(right, 0.3);
        EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{right, 0.3}}));
        journal.forget(right, 0.3);
    }
}

// A file that has the right form but some bad entries is treated per entry, since dropping all of
// it would lose the originals of the other monitors. Each case is read twice, first by a journal
// that does not own the file and then by one that does.
TEST_F(RestoreJournalTest, ABadEntryCostsThatEntryAloneAndIsToldOnce) {
    const std::string good = "\"" + right + "\": 0.3";
    struct Case {
        const char* name;
        std::string contents;
        RestoreJournal::Entries kept;
        const char* notice; // empty: nothing worth telling the user
    };
    // The left monitor's id in lower case. The journal must list it under the usual spelling, or a
    // later lookup by that id would miss the entry.
    const std::string lowerLeft = "2df0a1d7-a485-5ce7-b2d6-0f388a3e7a53";
    // In the last case both spellings name one monitor. The entry spelled as usual wins with 0.5,
    // although it stands second in the text, and the other one is reported.
    const std::vector<Case> cases{
        {"an extra member",
         "{\"monitors\": {" + good + "}, \"names\": {}}",
         {{right, 0.3}},
         "unknown member names"},
        {"an id that is no display id",
         "{\"monitors\": {\"DP-1\": 0.6, " + good + "}}",
         {{right, 0.3}},
         "not a display id: DP-1"},
        {"a percentage",
         "{\"monitors\": {\"" + left + "\": 60, " + good + "}}",
         {{right, 0.3}},
         "not a brightness"},
        {"a negative brightness",
         "{\"monitors\": {\"" + left + "\": -0.1, " + good + "}}",
         {{right, 0.3}},
         "not a brightness"},
        {"a text brightness",
         "{\"monitors\": {\"" + left + "\": \"0.6\", " + good + "}}",
         {{right, 0.3}},
         "not a brightness"},
        {"a boolean brightness",
         "{\"monitors\": {\"" + left + "\": true, " + good + "}}",
         {{right, 0.3}},
         "not a brightness"},
        {"a lower-case id names the same monitor",
         "{\"monitors\": {\"" + lowerLeft + "\": 0.6, " + good + "}}",
         {{left, 0.6}, {right, 0.3}},
         ""},
        {"one monitor twice",
         "{\"monitors\": {\"" + lowerLeft + "\": 0.6, \"" + left + "\": 0.5}}",
         {{left, 0.5}},
         "a second entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        dir.write("state/restore-journal.json", c.contents);

        // Read by someone who does not own it: the file stays as it is.
        RestoreJournal reader(file(), warnings);
        EXPECT_EQ(reader.entries(), c.kept);
        EXPECT_EQ(dir.read("state/restore-journal.json"), c.contents);

        // Its owner keeps the good entries on disk and a copy of the file as it was.
        RestoreJournal owner(file(), warnings);
        // The reader above never claimed the journal, so the claim is free to take. From here on
        // entries() may rewrite the file.
        ASSERT_TRUE(owner.claim());
        EXPECT_EQ(owner.entries(), c.kept);
        // A separate journal object reads the file again, which shows that the repair reached the
        // disk and not just the owner's memory.
        EXPECT_EQ(RestoreJournal(file(), warnings).entries(), c.kept);
        const std::string aside = asideIn(file().parent_path());
        // A copy is made in the lower-case case as well: putting the spelling right also rewrites
        // the file, but the user is not told about it.
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(dir.read("state/" + aside), c.contents);

        const auto notices = owner.takeNotices();
        if (std::string(c.notice).empty()) {
            // front() is evaluated only when the check fails, so it is not called on an empty
            // list.
            EXPECT_TRUE(notices.empty()) << notices.front();
        } else {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices.front().find(c.notice), std::string::npos) << notices.front();
            EXPECT_NE(notices.front().find("the other monitors' originals are kept"), std::string::npos);
        }
        // takeNotices() hands the notices over and clears them. The read after it finds a file
        // already repaired and so adds no new one.
        EXPECT_TRUE(owner.takeNotices().empty()) << "told twice";
        owner.entries();
        EXPECT_TRUE(owner.takeNotices().empty()) << "told again on the next read";
    }
}

TEST_F(RestoreJournalTest, SomethingOtherThanAFileIsRefusedWithoutBlocking) {
    fs::create_directories(file().parent_path());
    // A FIFO passes a simple test for existence but is not a regular file.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // A FIFO with no writer would block an ordinary open for ever.
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(fs::exists(file()));
    // The FIFO itself is moved out of the way like a damaged file, which frees the name so that
    // the keep() below can write a real journal.
    EXPECT_FALSE(asideIn(file().parent_path()).empty());
    EXPECT_NE(warnings.str().find("not a regular file"), std::string::npos) << warnings.str();
    EXPECT_EQ(journal.keep(left, 0.6), 0.6);

    // Nor does one at the lock's place hang the claim.
    TempDir other;
    const fs::path lock = other.path() / "restore-journal.json.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    RestoreJournal blocked(other.path() / "restore-journal.json", warnings);
    // This is an error and not a plain false, because false is the answer when another owner holds
    // the lock, and waiting would not help here.
    EXPECT_THROW(blocked.claim(), Error);
    EXPECT_THROW(blocked.keep(left, 0.6), Error);
}

TEST_F(RestoreJournalTest, SetAsideCopiesNeverOverwriteEachOther) {
    fs::create_directories(file().parent_path());
    // The three files are set aside in quick succession, so names made from a coarse clock alone
    // would be the same and a later copy would replace an earlier one.
    for (const char* contents : {"first", "second", "third"}) {
        dir.write("state/restore-journal.json", contents);
        EXPECT_TRUE(journal.entries().empty());
    }
    std::vector<std::string> kept;
    // Reads whatever is in the folder, so the comparison with exactly three texts also shows that
    // reading left no other file there.
    for (const auto& name : namesIn(file().parent_path())) {
        kept.push_back(dir.read("state/" + name));
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(RestoreJournalTest, AWriteThatCannotBeMadeDurableFailsAndChangesNothing) {
    journal.keep(left, 0.6);
    // The directory's place is taken by a file, so no journal can be written there.
    TempDir other;
    // A plain file called state sits where the journal's folder should be, so creating the folder
    // fails. Unlike a folder with its write permission removed, this also stops root.
    other.write("state", "not a directory");
    RestoreJournal blocked(other.path() / "state" / "restore-journal.json", warnings);
    try {
        blocked.keep(left, 0.6);
        FAIL() << "the write went through";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("restore journal"), std::string::npos) << error.what();
    }
    // The failed entry must not stay in memory either: a caller would take it for an original that
    // survives a crash.
    EXPECT_TRUE(blocked.entries().empty());
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{left, 0.6}}));
}

TEST_F(RestoreJournalTest, OneOwnerAtATimeAndNoChildKeepsIt) {
    // Held by pointer so that the test can destroy the owner, and with it let go of the lock, at a
    // chosen moment.
    auto owner = std::make_unique<RestoreJournal>(file(), warnings);
    ASSERT_TRUE(owner->claim());
    EXPECT_TRUE(owner->claim()) << "claiming again is harmless";
    EXPECT_FALSE(journal.claim());

    // A child started by the owner outlives it; it must not hold the journal.
    ASSERT_EQ(std::system("sleep 3 >/dev/null 2>&1 &"), 0);
    owner.reset();
    EXPECT_TRUE(journal.claim());
}

TEST_F(RestoreJournalTest, OnlyItsOwnerChangesIt) {
    RestoreJournal owner(file(), warnings);
    ASSERT_TRUE(owner.claim());
    owner.keep(left, 0.6);
    // Not changed, and said why: the caller then leaves the monitor alone.
    try {
        // No claim() is called here: keep() needs ownership itself and throws when another journal
        // has it.
        journal.keep(right, 0.3);
        FAIL() << "kept without owning the journal";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), RestoreJournal::heldElsewhere);
    }
    EXPECT_THROW(journal.forget(left, 0.6), Error);
    // Reading needs no ownership. It shows the owner's entry, and neither refused call has changed
    // it.
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{left, 0.6}}));
}

TEST_F(RestoreJournalTest, AClaimWaitsForARestoreToLetGo) {
    auto restoring = std::make_unique<RestoreJournal>(file(), warnings);
    ASSERT_TRUE(restoring->claim());
    // Gives up when the 100 ms are over and returns false, while the first owner still holds the
    // lock.
    EXPECT_FALSE(journal.claim(std::chrono::milliseconds(100)));
    // Lets go after about 300 ms, while the claim below is already waiting. The limit of 20
    // seconds there is meant for slow machines; the claim returns as soon as it gets the lock.
    std::thread done([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        restoring.reset();
    });
    EXPECT_TRUE(journal.claim(std::chrono::seconds(20)));
    // The thread uses the test's local variables by reference, and destroying a thread that was
    // not joined ends the program.
    done.join();
}

TEST_F(RestoreJournalTest, AClaimThatWaitsDoesNotMakeAClearedFolderAgain) {
    RestoreJournal owner(file(), warnings);
    ASSERT_TRUE(owner.claim());
    // The watch is set up before the waiting claim starts, so its first opening of the lock can't
    // be missed. A fixed sleep instead would make the order a matter of luck.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file().parent_path().c_str(), IN_OPEN), 0);
    auto waiting = std::async(std::launch::async, [&] { return journal.claim(std::chrono::seconds(20)); });
    // Its first try opens the lock; the folder goes only after that.
    pollfd opened{watch, POLLIN, 0};
    // A result of 1 means an event arrived; 0 would mean that 20 seconds passed without the lock
    // being opened.
    ASSERT_EQ(::poll(&opened, 1, 20000), 1);
    ::close(watch);
    fs::remove_all(file().parent_path());
    // The claim returns false instead of creating the folder and a new lock in it. Otherwise a
    // waiting program would bring back a folder that was removed on purpose.
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(RestoreJournalTest, AnOriginalLeavesOnlyWhenThatValueWasSet) {
    journal.keep(left, 0.7);
    // Set to a baseline that was not the original (read off a monitor still dimmed).
    journal.forget(left, 0.3);
    // 0.3 is not the 0.7 on record, so the entry stays: the monitor has not been given its
    // original back yet.
    EXPECT_EQ(journal.entries(), (RestoreJournal::Entries{{left, 0.7}}));
    journal.forget(left, 0.7);
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(RestoreJournalTest, TellsWhenTheFirstOriginalArrivesAndTheLastLeaves) {
    std::vector<std::string> told;
    // The first callback is told of each new original, the second when the last one leaves.
    journal.watch([&] { told.push_back("kept"); }, [&] { told.push_back("emptied"); });
    journal.keep(left, 0.6);
    journal.keep(left, 0.5);
    journal.keep(right, 0.3);
    journal.forget(left, 0.6);
    journal.forget(right, 0.3);
    journal.forget(right, 0.3);
    // keep(left, 0.6) and keep(right, 0.3) give the two "kept"; keep(left, 0.5) adds nothing new.
    // Forgetting the left monitor is silent as the right one remains, forgetting the right one
    // gives "emptied", and repeating that on an empty journal is silent.
    EXPECT_EQ(told, (std::vector<std::string>{"kept", "kept", "emptied"}));
}

TEST(RestoreJournalFileTest, LivesInTheStateHome) {
    struct Case {
        const char* name;
        std::optional<std::string> stateHome;
        std::string expected;
    };
    // A relative XDG_STATE_HOME counts as unset, as does an empty one. Used as it stands, it would
    // put the journal in a place that depends on the current directory, and the next start might
    // not find it.
    const std::vector<Case> cases{
        {"state home set", "/tmp/state", "/tmp/state/lightwren/restore-journal.json"},
        {"state home unset", std::nullopt, "/home/ana/.local/state/lightwren/restore-journal.json"},
        {"state home empty", "", "/home/ana/.local/state/lightwren/restore-journal.json"},
        {"state home relative", "state", "/home/ana/.local/state/lightwren/restore-journal.json"},
    };
    // A fixed HOME makes the fallback path the same whoever runs the test.
    const test::ScopedEnvironment home("HOME", "/home/ana");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnvironment state("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(RestoreJournal::standardFile(), fs::path(c.expected));
    }
}

} // namespace
} // namespace lightwren

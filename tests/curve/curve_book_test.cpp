/*
 * Checks how learned curves, the range and calibrations survive in a JSON file, and what happens
 * when that file is absent or unusable. A book is filled and saved, then a second book on the same
 * path loads it and is compared with the first. A damaged file is moved to a neighbouring name by
 * load, which leaves one notice and an empty book that can be saved again, whereas read throws and
 * leaves the file alone. Each test has its own temporary folder or a book without a path, so they
 * share no files.
 */
#include "curve/curve_book.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace lightwren {
namespace {

namespace fs = std::filesystem;

// The files set aside beside `file`.
std::vector<fs::path> asideOf(const fs::path& file) {
    // Matches on the name prefix alone, so whatever follows the marker in the name does not matter
    // here.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".corrupt-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(CurveBook, KeepsCurvesSeedsAndCalibrationsThroughItsFile) {
    test::TempDir folder;
    CurveBook book(folder.file("curves.json"));
    book.setRange(10, 90);
    book.setCalibration("cam", LightCalibration{0.1, 0.6});
    // This reference is used again at the end, after another curve has been added, so adding one
    // must not move those already in the book.
    auto& curve = book.curve("cam", "MON");
    curve.anchorAt(60, 0.3);
    curve.learn(CurvePoint{0.5, 75});
    // The same monitor under another camera is a separate curve, and this one has a learned point
    // but no anchor, so the file must carry that state too.
    book.curve("other", "MON").learn(CurvePoint{0.2, 40});
    book.save();

    CurveBook again(folder.file("curves.json"));
    again.load();
    EXPECT_TRUE(again.takeNotices().empty());
    // Comparing the whole JSON covers the second camera as well, which the narrower checks below
    // do not look at.
    EXPECT_EQ(again.toJson(), book.toJson());
    EXPECT_EQ(again.seed("cam"), (CurveSeed{LightCalibration{0.1, 0.6}, 10, 90}));
    EXPECT_EQ(*again.find("cam", "MON"), curve);
    EXPECT_TRUE(asideOf(folder.file("curves.json")).empty());
}

// A first start has no file yet, so this must not be reported as damage.
TEST(CurveBook, AMissingFileIsAnEmptyBook) {
    test::TempDir folder;
    CurveBook book(folder.file("curves.json"));
    book.load();
    EXPECT_TRUE(book.cameras().empty());
    EXPECT_TRUE(book.takeNotices().empty());
}

// The content is the raw text of the file, written as it stands before the book loads it.
struct DamageCase {
    std::string name;
    std::string content;
};

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, IsSetAsideAndSaidOnce) {
    test::TempDir folder;
    const auto file = folder.file("curves.json");
    folder.write("curves.json", GetParam().content);
    CurveBook book(file);
    book.load();
    EXPECT_TRUE(book.cameras().empty());
    const auto notices = book.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("was damaged"), std::string::npos) << notices[0];
    // Taking the notices also clears them, so the same damage is not told twice.
    EXPECT_TRUE(book.takeNotices().empty());
    const auto aside = asideOf(file);
    ASSERT_EQ(aside.size(), 1u);
    // The file is moved whole, so its contents can still be recovered by hand.
    EXPECT_EQ(test::readFile(aside[0]), GetParam().content) << "nothing of it is lost";

    // Learning goes on in a fresh file.
    book.curve("cam", "MON").learn(CurvePoint{0.4, 50});
    book.save();
    // A second book proves that the save wrote a sound file at the original path, not merely that
    // the first book still holds the point in memory.
    CurveBook again(file);
    again.load();
    EXPECT_TRUE(again.takeNotices().empty());
    EXPECT_EQ(again.find("cam", "MON")->points().size(), 1u);
}

// A sound file in its smallest useful form; the cases below each break one thing in it, so a
// rejection can be traced to that one change.
const std::string good =
    R"({"cameras":{"cam":{"monitors":{"MON":{"anchor":{"level":50,"luma":0.3},)"
    R"("points":[{"level":60,"luma":0.5}]}}}},"range":{"maximum":80,"minimum":20},"version":1})";

// Changes the first match only. If the text to replace is not there, find returns npos and replace
// throws, so a case cannot slip through with an unchanged file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Well-formed JSON can still be damaged: a level of 160, a luma of 0, a minimum of 90 over a
// maximum of 80, or an unknown member each reject the whole file. The anchor's level is 50 and its
// luma 0.3, so the edits to 60 and 0.5 reach the learned point.
INSTANTIATE_TEST_SUITE_P(
    CurveBook, DamagedFile,
    testing::Values(DamageCase{"Torn", good.substr(0, good.size() / 2)}, DamageCase{"Empty", ""},
                    DamageCase{"NotAnObject", "[1, 2]"},
                    DamageCase{"AnotherVersion", replaced(good, "\"version\":1", "\"version\":2")},
                    DamageCase{"ALevelAboveAHundred", replaced(good, "\"level\":60", "\"level\":160")},
                    DamageCase{"ALumaOfZero", replaced(good, "\"luma\":0.5", "\"luma\":0")},
                    DamageCase{"ALevelThatIsText", replaced(good, "\"level\":60", "\"level\":\"60\"")},
                    DamageCase{"AnUnknownMember", replaced(good, "\"points\"", "\"extra\":1,\"points\"")},
                    DamageCase{"ARangeOutOfOrder", replaced(good, "\"minimum\":20", "\"minimum\":90")},
                    DamageCase{"PointsThatAreNoList", replaced(good, "[{\"level\":60,\"luma\":0.5}]", "{}")}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(CurveBook, SomethingThatIsNoFileIsSetAsideToo) {
    test::TempDir folder;
    const auto file = folder.file("curves.json");
    // A directory stands where the file should be, so it exists but cannot be read as one.
    fs::create_directory(file);
    CurveBook book(file);
    book.load();
    ASSERT_EQ(book.takeNotices().size(), 1u);
    EXPECT_EQ(asideOf(file).size(), 1u);
    // The path must be free again, or a later save would run into the directory.
    EXPECT_FALSE(fs::exists(file));
}

TEST(CurveBook, ReadLeavesADamagedFileWhereItIs) {
    test::TempDir folder;
    folder.write("curves.json", "{");
    CurveBook book(folder.file("curves.json"));
    // Reading has no side effect on the disk; setting aside belongs to load.
    EXPECT_THROW(book.read(), CurveBook::Damaged);
    EXPECT_TRUE(asideOf(folder.file("curves.json")).empty());
}

TEST(CurveBook, ForgetsAMonitorForEveryCamera) {
    CurveBook book;
    book.curve("one", "MON").learn(CurvePoint{0.4, 50});
    book.curve("two", "MON").anchorAt(40, 0.3);
    book.curve("two", "KEPT").anchorAt(40, 0.3);
    // True when at least one camera had the monitor, so a second call finds nothing and returns
    // false.
    EXPECT_TRUE(book.forget("MON"));
    EXPECT_EQ(book.find("one", "MON"), nullptr);
    EXPECT_EQ(book.find("two", "MON"), nullptr);
    // Other monitors of the same camera must survive.
    EXPECT_NE(book.find("two", "KEPT"), nullptr);
    EXPECT_FALSE(book.forget("MON"));
}

} // namespace
} // namespace lightwren

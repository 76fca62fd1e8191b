// The settings kept between starts: what goes in comes back, and what a hand or an old version put
// in the file reads as the default.

#include "studio/preference_store.h"
#include "support/temp_dir.h"

#include <QLocale>
#include <QSettings>
#include <fstream>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// Checks PreferenceStore against real INI files: settings written through one store must come back
// from another, and stored values it does not accept must read as the defaults. The fixture gives
// a test its own temporary folder, and open() makes a new QSettings on the same path there. A test
// therefore simulates a restart by opening a second store, or a damaged file by writing text to
// the path before the first store opens. The last test puts the settings below a regular file to
// make saving fail.
class PreferenceStoreTest : public testing::Test {
protected:
    std::shared_ptr<QSettings> open() {
        return std::make_shared<QSettings>(QString::fromStdString(file().string()), QSettings::IniFormat);
    }
    std::filesystem::path file() const { return dir.file("lightwren.conf"); }
    TempDir dir;
};

TEST_F(PreferenceStoreTest, EmptyStoreGivesTheDefaults) {
    const PreferenceStore store(open());
    EXPECT_EQ(store.interval(), 5);
    EXPECT_EQ(store.sessionMinutes(), 15);
    EXPECT_EQ(store.minimumBrightness(), 20.0);
    EXPECT_EQ(store.maximumBrightness(), 80.0);
    EXPECT_EQ(store.calibration(QStringLiteral("cam-1")), LightCalibration{});
    EXPECT_FALSE(store.followAtLogin());
    EXPECT_TRUE(store.readLessOften());
    // The expected value is computed, not written as a number, because this default depends on the
    // locale of the machine running the test.
    EXPECT_EQ(store.mainsFrequency(), regionalMainsFrequency());
}

TEST_F(PreferenceStoreTest, TheMainsFrequencyStartsFromTheLocalesRegion) {
    // Japan's grid runs at 50 Hz in the east and 60 Hz in the west; the table settles on 50, as it
    // does when no territory is given.
    const struct {
        QLocale::Territory territory;
        int hz;
    } cases[] = {{QLocale::UnitedStates, 60}, {QLocale::Brazil, 60},    {QLocale::SouthKorea, 60},
                 {QLocale::Germany, 50},      {QLocale::Indonesia, 50}, {QLocale::Japan, 50},
                 {QLocale::AnyTerritory, 50}};
    // A default-constructed QLocale copies the current default. It is put back at the end because
    // setDefault() acts on the whole process and would change what later tests see.
    const QLocale before;
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QLocale::AnyLanguage, c.territory));
        EXPECT_EQ(regionalMainsFrequency(), c.hz) << QLocale::territoryToString(c.territory).toStdString();
    }
    QLocale::setDefault(before);
}

TEST_F(PreferenceStoreTest, ValuesComeBackInANewProcessOfTheStore) {
    {
        PreferenceStore store(open());
        EXPECT_TRUE(store.setInterval(600));
        // Zero is a real choice here and must come back as 0, not as the default 15.
        EXPECT_TRUE(store.setSessionMinutes(0));
        EXPECT_TRUE(store.setBrightnessRange(12.5, 95));
        // QSettings treats a slash in a key as a group separator, so an id that contains one
        // checks that such a camera still finds its own points.
        EXPECT_TRUE(store.setCalibration(QStringLiteral("usb-0000:00:14.0-1/video0"), {0.125, 0.75}));
        EXPECT_TRUE(store.setCalibration(QStringLiteral("cam-2"), {std::nullopt, 0.5}));
        EXPECT_TRUE(store.setFollowAtLogin(true));
        EXPECT_TRUE(store.setReadLessOften(false));
        // Takes the frequency that is not the regional default. With the default itself, the check
        // after reopening would pass even if nothing had been saved.
        EXPECT_TRUE(store.setMainsFrequency(regionalMainsFrequency() == 50 ? 60 : 50));
    }
    const PreferenceStore store(open());
    EXPECT_EQ(store.interval(), 600);
    EXPECT_EQ(store.sessionMinutes(), 0);
    EXPECT_EQ(store.minimumBrightness(), 12.5);
    EXPECT_EQ(store.maximumBrightness(), 95.0);
    EXPECT_EQ(store.calibration(QStringLiteral("usb-0000:00:14.0-1/video0")),
              (LightCalibration{0.125, 0.75}));
    EXPECT_EQ(store.calibration(QStringLiteral("cam-2")), (LightCalibration{std::nullopt, 0.5}));
    EXPECT_EQ(store.calibration(QStringLiteral("cam-3")), LightCalibration{}) << "each camera its own";
    EXPECT_TRUE(store.followAtLogin());
    EXPECT_FALSE(store.readLessOften());
    EXPECT_EQ(store.mainsFrequency(), regionalMainsFrequency() == 50 ? 60 : 50);

    // Clearing a camera's points removes them.
    PreferenceStore again(open());
    EXPECT_TRUE(again.setCalibration(QStringLiteral("cam-2"), {}));
    EXPECT_EQ(PreferenceStore(open()).calibration(QStringLiteral("cam-2")), LightCalibration{});
}

// One damaged file. The name becomes the suffix of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct BadValue {
    const char* name;
    const char* fileText;
};

class BadStoredValues : public PreferenceStoreTest, public testing::WithParamInterface<BadValue> {};

// Whatever the file says, a value we would never have written reads as the default.
TEST_P(BadStoredValues, ReadAsTheDefault) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store opens the file.
    std::ofstream(file()) << "[General]\n" << GetParam().fileText << "\n";
    const PreferenceStore store(open());
    EXPECT_EQ(store.interval(), 5);
    EXPECT_EQ(store.sessionMinutes(), 15);
    // The two ends stand or fall together: with minimumBrightness=30 alone, or with 90 and 30
    // reversed, both read as the defaults 20 and 80.
    EXPECT_EQ(store.minimumBrightness(), 20.0);
    EXPECT_EQ(store.maximumBrightness(), 80.0);
    EXPECT_EQ(store.calibration(QStringLiteral("cam-1")), LightCalibration{});
    EXPECT_FALSE(store.followAtLogin());
    EXPECT_TRUE(store.readLessOften());
    EXPECT_EQ(store.mainsFrequency(), regionalMainsFrequency());
}

// A case lists just the keys it damages; missing keys read as defaults too, so one set of checks
// fits all cases. Some values are well-formed but refused, such as interval=7. QSettings splits
// unquoted commas, so "5, 15" arrives as a list and not as text.
INSTANTIATE_TEST_SUITE_P(
    Files, BadStoredValues,
    testing::Values(
        BadValue{"Words", "interval=often\nsessionMinutes=long\nminimumBrightness=dim\nmaximumBrightness=x\n"
                          "followAtLogin=maybe\ncalibration/cam-1/dim=dark\ncalibration/cam-1/bright=light"},
        BadValue{"NotOffered", "interval=7\nsessionMinutes=45\nmainsFrequency=55"},
        BadValue{"Fractions", "interval=5.5\nsessionMinutes=15.25"},
        BadValue{"Negative", "interval=-5\nsessionMinutes=-15\nminimumBrightness=-20\nmaximumBrightness=80"},
        BadValue{"Huge", "interval=1e300\nsessionMinutes=99999999999999999999\nmaximumBrightness=1e400"},
        BadValue{"NotNumbers", "minimumBrightness=nan\nmaximumBrightness=inf\ncalibration/cam-1/dim=nan"},
        BadValue{"RangeReversed", "minimumBrightness=90\nmaximumBrightness=30"},
        BadValue{"RangeBelowFive", "minimumBrightness=2\nmaximumBrightness=50"},
        BadValue{"RangeAboveHundred", "minimumBrightness=20\nmaximumBrightness=101"},
        BadValue{"HalfARange", "minimumBrightness=30"},
        BadValue{"LumaOutOfRange", "calibration/cam-1/dim=-0.1\ncalibration/cam-1/bright=1.5"},
        BadValue{"Lists", "interval=5, 15\nminimumBrightness=20, 30\nmaximumBrightness=80, 90\n"
                          "calibration/cam-1/dim=0.1, 0.2"},
        BadValue{"Empty", "interval=\nsessionMinutes=\nminimumBrightness=\nfollowAtLogin="},
        BadValue{"Binary", "interval=@ByteArray(\\x1\\x2)\nfollowAtLogin=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the brightness range, calibration points are judged one by one: dim=0.2 survives beside
// an unreadable bright point, which reads as not set.
TEST_F(PreferenceStoreTest, OneBadPointLeavesTheOtherAndOneBadSettingLeavesTheRest) {
    std::ofstream(file()) << "[General]\ninterval=30\nsessionMinutes=often\n"
                             "calibration/cam-1/dim=0.2\ncalibration/cam-1/bright=bright\n";
    const PreferenceStore store(open());
    EXPECT_EQ(store.interval(), 30);
    EXPECT_EQ(store.sessionMinutes(), 15);
    EXPECT_EQ(store.calibration(QStringLiteral("cam-1")), (LightCalibration{0.2, std::nullopt}));
}

TEST_F(PreferenceStoreTest, AStoreThatCannotBeWrittenSaysSo) {
    // Root may write anywhere, so the store's folder is made impossible: a file stands in its place.
    dir.write("blocked", "not a folder");
    auto settings = std::make_shared<QSettings>(
        QString::fromStdString((dir.file("blocked") / "lightwren.conf").string()), QSettings::IniFormat);
    PreferenceStore store(settings);
    EXPECT_FALSE(store.setInterval(30));
    EXPECT_FALSE(store.setFollowAtLogin(true));
    // Kept for this run all the same.
    EXPECT_EQ(store.interval(), 30);
    EXPECT_TRUE(unsavedPreferenceMessage(store.fileName()).contains(store.fileName()));

    // A store that can be written again reports success again.
    PreferenceStore writable(open());
    EXPECT_TRUE(writable.setInterval(30));
}

} // namespace
} // namespace lightwren::test

// Percent texts, rounding rules and the readings table's cell formats.

#include "desktop/presenters/page_text.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace lightwren {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A half goes away from zero, not to the even neighbour: 0.625 is 62.5 percent and must read 63,
// where rounding to even would give 62. A missing fraction and NaN both give the dash, since a
// zero would look like a real value.
TEST(PageText, PercentNumbersRoundHalvesAwayFromZero) {
    const struct {
        std::optional<double> fraction;
        const char* text;
    } cases[] = {
        {0.42, "42"}, {0.375, "38"}, {0.625, "63"},       {0.374, "37"}, {1.0, "100"},
        {0.0, "0"},   {0.005, "1"},  {std::nullopt, "—"}, {nan, "—"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentNumber(c.fraction), QString::fromUtf8(c.text)) << c.fraction.value_or(-1);
    }
}

// The two functions part only on fractions: 99.99 rounds to 100% but truncates to 99%, so the
// truncated text does not claim a limit that was not reached. Infinity gets the dash, as NaN does.
TEST(PageText, PercentValuesRoundOrTruncate) {
    const struct {
        double percent;
        const char* rounded;
        const char* truncated;
    } cases[] = {
        {62.5, "63%", "62%"}, {54.9, "55%", "54%"}, {20.0, "20%", "20%"}, {99.99, "100%", "99%"},
        {5.0, "5%", "5%"},    {nan, "—", "—"},      {infinity, "—", "—"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundedPercentText(c.percent), QString::fromUtf8(c.rounded)) << c.percent;
        EXPECT_EQ(truncatedPercentText(c.percent), QString::fromUtf8(c.truncated)) << c.percent;
    }
    EXPECT_EQ(roundedPercentText(std::nullopt), "—");
}

TEST(PageText, CellsFollowPrintfFormatsWhateverTheLocale) {
    // Qt applications take the user's C locale; a comma locale must not reach the cells.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // When the locale is not installed, setlocale returns null and changes nothing, so the checks
    // below still run under the earlier C locale. The earlier name is held in a string because a
    // later call may overwrite the buffer setlocale returned.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    EXPECT_EQ(imageCell(0.4), "40.0%");
    EXPECT_EQ(imageCell(0.4236), "42.4%");
    EXPECT_EQ(imageCell(1.0), "100.0%");
    EXPECT_EQ(cpuCell(3.26), "3.3%");
    EXPECT_EQ(cpuCell(0.0), "0.0%");
    EXPECT_EQ(cpuCell(123.45), "123.5%"); // several cores' worth
    EXPECT_EQ(memoryCell(41.6), "42 MB");
    EXPECT_EQ(memoryCell(3.2), "3 MB");
    EXPECT_EQ(memoryCell(1536.0), "1536 MB"); // no grouping
    EXPECT_EQ(formatCell(1280, 720, "420v"), "1280×720 420v");
    EXPECT_EQ(formatCell(0, 0, "Unknown"), "0×0 Unknown");

    QLocale::setDefault(previousDefault);
    std::setlocale(LC_ALL, previous.c_str());
    // The skip returns from the test, so it has to come after both locales are put back.
    if (!comma) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps.sh adds it)";
    }
}

TEST(PageText, TimeOfDayIsLocalAndInTheUsersLocale) {
    // Reading dates count from a UTC midnight: this is 14:05:09 UTC on a day in 2025.
    const double afternoon = 8800 * 86400.0 + 14 * 3600 + 5 * 60 + 9;
    // Some locale data puts a narrow no-break space before PM; swapping it for a plain space
    // accepts either form. The expected hour needs a local time zone at UTC.
    EXPECT_EQ(timeOfDay(afternoon).replace(QChar(0x202F), u' '), "2:05:09 PM");

    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(timeOfDay(afternoon), "14:05:09");
    QLocale::setDefault(previous);
}

} // namespace
} // namespace lightwren

// The worker's report as the application reads it: decoding, acceptance, the reading and its JSON.

#include "platform/error.h"
#include "probe/capture_report.h"
#include "probe/light_reading.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <regex>

namespace lightwren {
namespace {

// A NaN compares false with everything, so a range check phrased as "refuse when below 0 or above
// 1" would let it through. The cases that use it hold reading() to refusing it all the same.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Infinity passes a bare "not negative" test, so it stands for figures that have the right sign
// but are still no measurement.
constexpr double inf = std::numeric_limits<double>::infinity();

// The base that the tests edit: each call parses a fresh copy, so changes never leak between
// tests. It also carries members such as samples and limits that CaptureReport does not need,
// which decoding has to tolerate.
Json goodReport() {
    return Json::parse(R"({
        "status": "ok", "lumaMean": 0.42, "lifetimeCPUSeconds": 0.5, "processPeakRSSMiB": 3.5,
        "outputPixelFormat": "420f", "outputWidth": 640, "outputHeight": 480,
        "cameraConfigurationRestored": true, "samples": [{"luma": 0.42, "seconds": 0}],
        "limits": ["ignored"], "camera": "Desk Camera"
    })");
}

// Gives the text of the Error that the action throws. Any other exception type passes through and
// fails the test, and "(no error)" keeps a silent success from matching an expected text.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(CaptureReportTest, DecodesMembersByNameAndIgnoresOthers) {
    const auto report = CaptureReport::decode(goodReport());
    EXPECT_EQ(report.status, "ok");
    EXPECT_EQ(report.error, std::nullopt);
    EXPECT_EQ(report.lumaMean, 0.42);
    EXPECT_EQ(report.lifetimeCPUSeconds, 0.5);
    EXPECT_EQ(report.processPeakRSSMiB, 3.5);
    EXPECT_EQ(report.outputPixelFormat, "420f");
    EXPECT_EQ(report.outputWidth, 640);
    EXPECT_EQ(report.outputHeight, 480);
    EXPECT_EQ(report.cameraConfigurationRestored, true);

    // A failed worker sends little more than a status and a text, so every other member has to be
    // optional at this stage. Whether the figures suffice is decided later, in reading().
    const auto minimal = CaptureReport::decode(Json{{"status", "error"}, {"error", "Kamera gagal dimulai."}});
    EXPECT_EQ(minimal.status, "error");
    EXPECT_EQ(minimal.error, "Kamera gagal dimulai.");
    // An optional used as a condition tells whether a value is present, not what it is: a lumaMean
    // defaulted to 0 or a restored flag defaulted to false would fail here too.
    EXPECT_FALSE(minimal.lumaMean || minimal.outputWidth || minimal.cameraConfigurationRestored);
}

TEST(CaptureReportTest, MissingStatusOrMistypedMembersFailTheDecoding) {
    // Each entry breaks one member of an otherwise good report. The near misses matter most: 640.5
    // has a fraction, 1e12 is whole but too large for a 32-bit integer, and 1 does not count as
    // true.
    const std::vector<std::pair<std::string, Json>> changes{
        {"status", nullptr},
        {"status", 1},
        {"lumaMean", "0.4"},
        {"outputWidth", 640.5},
        {"outputWidth", "640"},
        {"outputHeight", 1e12},
        {"cameraConfigurationRestored", 1},
        {"error", false},
        {"outputPixelFormat", 42},
    };
    for (const auto& [name, value] : changes) {
        Json report = goodReport();
        // A null in the table means that the member is taken out of the report, not that it is set
        // to null.
        if (value.is_null()) {
            report.erase(name);
        } else {
            report[name] = value;
        }
        EXPECT_THROW(CaptureReport::decode(report), Error) << name << " = " << value;
    }
    EXPECT_THROW(CaptureReport::decode(Json::array()), Error);
    // Whole numbers written as reals are still integers; an integer is a fine number.
    Json report = goodReport();
    report["outputWidth"] = 640.0;
    report["lumaMean"] = 1;
    EXPECT_EQ(CaptureReport::decode(report).outputWidth, 640);
    EXPECT_EQ(CaptureReport::decode(report).lumaMean, 1.0);
}

TEST(CaptureReportTest, ReadingTakesTheReportsFigures) {
    // The date is taken inside reading(), so it must fall between this clock value and one read
    // afterwards. Both bounds are inclusive because the clock may not advance between the calls.
    const double before = referenceDateNow();
    const auto reading = CaptureReport::decode(goodReport()).reading(5.0);
    // The pattern is that of a random UUID in upper case: the third group starts with the version
    // digit 4, the fourth with one of the variant digits 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(
        reading.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << reading.id;
    EXPECT_GE(reading.date, before);
    EXPECT_LE(reading.date, referenceDateNow());
    EXPECT_GT(reading.date, 7e8); // after 2023, counted from 2001
    EXPECT_EQ(reading.luma, 0.42);
    EXPECT_DOUBLE_EQ(reading.cpu, 10.0); // 0.5 CPU seconds over 5 wall seconds
    EXPECT_EQ(reading.peakMemory, 3.5);
    EXPECT_EQ(reading.format, "420f");
    EXPECT_EQ(reading.pixelFormat, "NV12") << "no camera format named: the measured one, as V4L2 names it";
    EXPECT_EQ(reading.width, 640);
    EXPECT_EQ(reading.height, 480);
    // The identifier is made anew by each reading() call and not derived from the report, so the
    // same report read twice gives two different ones.
    EXPECT_NE(CaptureReport::decode(goodReport()).reading(5.0).id, reading.id);
}

TEST(CaptureReportTest, AcceptanceRules) {
    // One text serves every refused figure below. It is also what a report with status "error"
    // gives when it brings no text of its own.
    const std::string incomplete = "The camera returned an incomplete measurement.";
    struct Case {
        std::string name;
        std::function<void(CaptureReport&)> change;
        double wallSeconds;
        bool accepted;
    };
    // The luma bounds are inclusive and have no tolerance: 0 and 1 pass, 1.0000001 does not. CPU
    // time may be 0 but peak memory may not. Wall time is the divisor of the CPU share, so it has
    // to be positive and finite.
    const std::vector<Case> cases{
        {"as reported", [](CaptureReport&) {}, 5, true},
        {"luma 1", [](CaptureReport& r) { r.lumaMean = 1.0; }, 5, true},
        {"luma 0", [](CaptureReport& r) { r.lumaMean = 0.0; }, 5, true},
        {"no CPU used", [](CaptureReport& r) { r.lifetimeCPUSeconds = 0.0; }, 5, true},
        {"luma above 1", [](CaptureReport& r) { r.lumaMean = 1.0000001; }, 5, false},
        {"luma below 0", [](CaptureReport& r) { r.lumaMean = -0.01; }, 5, false},
        {"luma absent", [](CaptureReport& r) { r.lumaMean.reset(); }, 5, false},
        {"luma nan", [](CaptureReport& r) { r.lumaMean = nan; }, 5, false},
        {"not restored", [](CaptureReport& r) { r.cameraConfigurationRestored.reset(); }, 5, false},
        {"restore false", [](CaptureReport& r) { r.cameraConfigurationRestored = false; }, 5, false},
        {"status error", [](CaptureReport& r) { r.status = "error"; }, 5, false},
        {"negative CPU", [](CaptureReport& r) { r.lifetimeCPUSeconds = -0.1; }, 5, false},
        {"infinite CPU", [](CaptureReport& r) { r.lifetimeCPUSeconds = inf; }, 5, false},
        {"CPU absent", [](CaptureReport& r) { r.lifetimeCPUSeconds.reset(); }, 5, false},
        {"no memory", [](CaptureReport& r) { r.processPeakRSSMiB = 0.0; }, 5, false},
        {"memory absent", [](CaptureReport& r) { r.processPeakRSSMiB.reset(); }, 5, false},
        {"zero wall time", [](CaptureReport&) {}, 0, false},
        {"negative wall time", [](CaptureReport&) {}, -1, false},
        {"infinite wall time", [](CaptureReport&) {}, inf, false},
    };
    for (const auto& c : cases) {
        // Decoded again for each case, so that a member reset by one case is back for the next.
        CaptureReport report = CaptureReport::decode(goodReport());
        c.change(report);
        if (c.accepted) {
            EXPECT_NO_THROW(report.reading(c.wallSeconds)) << c.name;
        } else {
            EXPECT_EQ(errorOf([&] { report.reading(c.wallSeconds); }), incomplete) << c.name;
        }
    }
    CaptureReport failed = CaptureReport::decode(goodReport());
    // With status "error" and a text present, the worker's own text takes the place of the general
    // one, so the user learns the actual cause.
    failed.status = "error";
    failed.error = "Kamera sedang dipakai aplikasi lain; probe tidak dimulai.";
    EXPECT_EQ(errorOf([&] { failed.reading(5); }), *failed.error);
    // The kind travels in the report as a string and comes out as a FailureKind on the thrown
    // Error. EXPECT_THROW would not let the test look at that kind, hence the try block.
    failed.errorKind = "cameraBusy";
    try {
        failed.reading(5);
        ADD_FAILURE() << "an error report gave a reading";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), FailureKind::CameraBusy);
    }

    // Black at the longest exposure is a covered lens, not a dark room; a dark room still reads.
    CaptureReport covered = CaptureReport::decode(goodReport());
    // Both this value and the 0.02 below are read with rangeLimit "dark", so the luma alone
    // separates them: 0.004 is refused as covered, 0.02 is accepted as a dark room.
    covered.lumaMean = 0.004;
    covered.rangeLimit = "dark";
    try {
        covered.reading(5);
        ADD_FAILURE() << "a covered lens gave a reading";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), FailureKind::CameraCovered);
    }
    covered.lumaMean = 0.02;
    EXPECT_NO_THROW(covered.reading(5));

    // Zero CPU time is a value, not an absent one: 0 / 5 * 100 is exactly 0, so plain equality is
    // enough.
    CaptureReport zeroCPU = CaptureReport::decode(goodReport());
    zeroCPU.lifetimeCPUSeconds = 0.0;
    EXPECT_EQ(zeroCPU.reading(5).cpu, 0.0);
}

TEST(CaptureReportTest, TheRoomsLightIsTheReadingsLumaAndTheRawMeanTravelsBeside) {
    Json json = goodReport();
    // Chosen to differ from the lumaMean of 0.42, so that swapping the two anywhere on the way to
    // the JSON shows up.
    json["sceneLuma"] = 0.61;
    json["exposureTime"] = 120;
    const auto reading = CaptureReport::decode(json).reading(5);
    EXPECT_EQ(reading.luma, 0.61);
    EXPECT_EQ(reading.lumaMean, 0.42);
    EXPECT_EQ(reading.exposureTime, 120);
    const Json encoded = toJson(reading);
    EXPECT_EQ(encoded["luma"], 0.61);
    EXPECT_EQ(encoded["lumaMean"], 0.42);
    EXPECT_EQ(encoded["exposureTime"], 120);
    // Goes through text and not just through the Json object, so the equality also needs every
    // number to be printed precisely enough to read back as the same double.
    EXPECT_EQ(lightReadingFromJson(Json::parse(encoded.dump())), reading);

    // An older worker without a scene luma: the image's own mean, and no exposure in the export.
    const auto plain = CaptureReport::decode(goodReport()).reading(5);
    EXPECT_EQ(plain.luma, 0.42);
    EXPECT_FALSE(toJson(plain).contains("exposureTime"));

    // The values are put into the decoded struct, not into the JSON, because JSON has no way to
    // write NaN. An exposure time of 0 is refused, although a report without any exposure time is
    // fine.
    for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
             {"sceneLuma", 1.2}, {"sceneLuma", -0.1}, {"sceneLuma", nan}, {"exposureTime", 0}}) {
        CaptureReport bad = CaptureReport::decode(json);
        (name == "sceneLuma" ? bad.sceneLuma : bad.exposureTime) = value;
        EXPECT_EQ(errorOf([&] { bad.reading(5); }), "The camera returned an incomplete measurement.")
            << name << " = " << value;
    }
    // A wrong type is caught by decode() already, before reading() gets to look at any range.
    json["sceneLuma"] = "0.5";
    EXPECT_THROW(CaptureReport::decode(json), Error);
}

TEST(CaptureReportTest, MissingFormatAndSizeGiveUnknownAndZero) {
    Json json = goodReport();
    json.erase("outputPixelFormat");
    // Format and size only describe the image, so a report without them still gives a reading,
    // unlike one without luma, CPU time or memory.
    json.erase("outputWidth");
    json.erase("outputHeight");
    const auto reading = CaptureReport::decode(json).reading(2);
    EXPECT_EQ(reading.format, "Unknown");
    // The V4L2 name is worked out from the measured format when the camera names none. With
    // neither given there is nothing to name, and "Unknown" must not be passed off as a pixel
    // format.
    EXPECT_EQ(reading.pixelFormat, std::nullopt);
    EXPECT_EQ(reading.width, 0);
    EXPECT_EQ(reading.height, 0);
    const Json encoded = toJson(reading);
    EXPECT_EQ(encoded["format"], "Unknown");
    EXPECT_EQ(encoded["width"], 0);
    EXPECT_EQ(encoded["height"], 0);
}

TEST(LightReadingTest, EncodesEightMembersAndRoundTrips) {
    // The three trailing braces leave the optional members empty. The comparison below covers the
    // whole object, so writing them out as null would fail it.
    const LightReading reading{
        "0F8FAD5B-D9CB-469F-A165-70867728950E", 10, 0.25, 12.5, 3.75, "420v", 640, 480, {}, {}, {}};
    const Json encoded = toJson(reading);
    EXPECT_EQ(encoded, Json::parse(R"({"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "date": 10,
        "luma": 0.25, "cpu": 12.5, "peakMemory": 3.75, "format": "420v", "width": 640, "height": 480})"));
    EXPECT_EQ(lightReadingFromJson(encoded), reading);
    EXPECT_EQ(lightReadingFromJson(Json::parse(encoded.dump())), reading);

    // Unlike the reading above, one made from a report has optional members filled in, such as the
    // pixel format "NV12", so this round trip covers those as well.
    const auto made = CaptureReport::decode(goodReport()).reading(3);
    EXPECT_EQ(lightReadingFromJson(Json::parse(toJson(made).dump())), made);
}

// The camera's own format, as V4L2 names it, travels beside the format the worker measured.
TEST(LightReadingTest, TheCamerasPixelFormatGoesBesideTheMeasuredOne) {
    Json json = goodReport();
    json["capturePixelFormat"] = "YUYV";
    const auto reading = CaptureReport::decode(json).reading(2);
    EXPECT_EQ(reading.format, "420f");
    EXPECT_EQ(reading.pixelFormat, "YUYV");
    const Json encoded = toJson(reading);
    EXPECT_EQ(encoded["format"], "420f");
    EXPECT_EQ(encoded["pixelFormat"], "YUYV");
    EXPECT_EQ(lightReadingFromJson(encoded), reading);
    json["capturePixelFormat"] = 7;
    EXPECT_THROW(CaptureReport::decode(json), Error);
}

// Cameras whose backend names no format (the synthetic ones) get the V4L2 name of the measured one.
TEST(LightReadingTest, TheMeasuredFormatIsNamedAsV4l2DoesWhenTheCameraNamesNone) {
    // 420v and 420f differ only in value range, which the V4L2 name NV12 does not express, so both
    // map to it. V4L2 calls the byte order B, G, R, A "AR24". A name from the camera wins over the
    // mapping, and the lookup is case-sensitive: "420V" finds nothing.
    const struct {
        const char* measured;
        std::optional<std::string> captured;
        std::optional<std::string> named;
    } cases[] = {
        {"420v", std::nullopt, "NV12"},
        {"420f", std::nullopt, "NV12"},
        {"BGRA", std::nullopt, "AR24"},
        {"420f", "MJPG", "MJPG"},
        {"BGRA", "YUYV", "YUYV"},
        {"xyzw", std::nullopt, std::nullopt},
        {"420V", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Json json = goodReport();
        json["outputPixelFormat"] = c.measured;
        if (c.captured) {
            json["capturePixelFormat"] = *c.captured;
        }
        const auto reading = CaptureReport::decode(json).reading(2);
        EXPECT_EQ(reading.format, c.measured);
        EXPECT_EQ(reading.pixelFormat, c.named) << c.measured;
        // A format without a name is left out of the JSON altogether, not written as null.
        EXPECT_EQ(toJson(reading).contains("pixelFormat"), c.named.has_value()) << c.measured;
    }
}

TEST(LightReadingTest, DecodingNeedsEveryMemberWithItsType) {
    const Json valid =
        toJson({"0F8FAD5B-D9CB-469F-A165-70867728950E", 10, 0.25, 12.5, 3.75, "420v", 640, 480, {}, {}, {}});
    for (const auto& name : {"id", "date", "luma", "cpu", "peakMemory", "format", "width", "height"}) {
        Json missing = valid;
        missing.erase(name);
        EXPECT_THROW(lightReadingFromJson(missing), Error) << name << " missing";
        Json mistyped = valid;
        // None of the eight members is an array, so this one value is the wrong type for all of
        // them.
        mistyped[name] = Json::array();
        EXPECT_THROW(lightReadingFromJson(mistyped), Error) << name << " mistyped";
    }
    Json badId = valid;
    // A string of the right type is not enough: the identifier must also parse as a UUID.
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(lightReadingFromJson(badId), Error);
    Json fractionalWidth = valid;
    fractionalWidth["width"] = 640.5;
    EXPECT_THROW(lightReadingFromJson(fractionalWidth), Error);
    // Lower-case identifiers from another writer read back in the standard upper-case form.
    Json lower = valid;
    lower["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(lightReadingFromJson(lower).id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_THROW(lightReadingFromJson(Json::array()), Error);
}

} // namespace
} // namespace lightwren

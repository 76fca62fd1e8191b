/*
 * Calls writeReport with temporary streams in place of standard output and standard error, and
 * checks the returned exit code, the bytes written and the error text. Without a path the report
 * goes to the output stream; with one it goes to that file and the stream stays empty. A
 * successful write returns the code passed in, and a refused or failed one returns 1 with a
 * message on the error stream.
 */
#include "probe/report_writer.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <limits>

namespace lightwren {
namespace {

// A stream whose bytes can be read back after writing.
class CapturedStream {
public:
    CapturedStream() : file_(std::tmpfile()) {}
    ~CapturedStream() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string contents;
        char buffer[4096];
        std::size_t count;
        // Reading to the end leaves the position there, so a report or message written after a
        // call to text is appended and the next call returns everything so far.
        while ((count = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            contents.append(buffer, count);
        }
        return contents;
    }

private:
    std::FILE* file_;
};

Json inspectReport() {
    return Json{{"status", "ok"}, {"cameraPermission", "authorized"}, {"cameras", Json::array()}};
}

TEST(ReportWriterTest, StandardOutputGetsTheSortedReportAndOneNewline) {
    CapturedStream out, err;
    Json report = inspectReport();
    // A value already under this name must be replaced by the measured number, as the is_number
    // check shows.
    report["lifetimeCPUSeconds"] = "replaced";
    EXPECT_EQ(writeReport(report, std::nullopt, 0, out.get(), err.get()), 0);
    const std::string text = out.text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Looks at the character before the last, so a second newline would be caught.
    EXPECT_NE(text[text.size() - 2], '\n');
    const Json written = Json::parse(text);
    EXPECT_TRUE(written["lifetimeCPUSeconds"].is_number());
    EXPECT_GE(written["lifetimeCPUSeconds"].get<double>(), 0.0);
    // inspectReport lists status first, yet it must come last in the text, which shows that the
    // order is by key and not by insertion.
    const auto permission = text.find("\"cameraPermission\"");
    const auto cameras = text.find("\"cameras\"");
    const auto cpu = text.find("\"lifetimeCPUSeconds\"");
    const auto status = text.find("\"status\"");
    EXPECT_LT(permission, cameras);
    EXPECT_LT(cameras, cpu);
    EXPECT_LT(cpu, status);
    EXPECT_EQ(err.text(), "");
}

TEST(ReportWriterTest, ErrorReportKeepsItsStatus) {
    CapturedStream out, err;
    const Json report{{"status", "error"}, {"error", "Kamera gagal dimulai."}};
    EXPECT_EQ(writeReport(report, std::nullopt, 1, out.get(), err.get()), 1);
    const Json written = Json::parse(out.text());
    EXPECT_EQ(written["error"], "Kamera gagal dimulai.");
    EXPECT_EQ(written["status"], "error");
    EXPECT_TRUE(written.contains("lifetimeCPUSeconds"));
    // The two members given plus the CPU time, so nothing else is added to an error report.
    EXPECT_EQ(written.size(), 3u);
}

TEST(ReportWriterTest, ANonFiniteMetricIsNeverWritten) {
    CapturedStream out, err;
    test::TempDir dir;
    Json report = inspectReport();
    // JSON has no way to write infinity. The whole report is refused, and the code 0 passed in
    // turns into 1.
    report["processCPUPercentOfOneCore"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(writeReport(report, std::nullopt, 0, out.get(), err.get()), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(),
              "Gagal menulis laporan: Laporan mengandung metrik tidak valid dan tidak ditulis.\n");

    const auto path = dir.file("r.json").string();
    EXPECT_EQ(writeReport(report, path, 0, out.get(), err.get()), 1);
    // The refusal must come before the file is created, or an empty one would be left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ReportWriterTest, OutputFileHasNoTrailingNewlineAndIsNeverReplaced) {
    CapturedStream out, err;
    test::TempDir dir;
    const auto path = dir.file("r.json").string();
    EXPECT_EQ(writeReport(inspectReport(), path, 0, out.get(), err.get()), 0);
    const std::string written = test::readFile(path);
    EXPECT_EQ(Json::parse(written)["status"], "ok");
    EXPECT_NE(written.back(), '\n');
    EXPECT_EQ(out.text(), "");

    // The same path again: the existing file makes this write fail, and its first contents must
    // survive.
    EXPECT_EQ(writeReport(inspectReport(), path, 0, out.get(), err.get()), 1);
    EXPECT_EQ(test::readFile(path), written);
    // rfind with position 0 tests for a prefix, so the system's own reason after it is left open.
    EXPECT_EQ(err.text().rfind("Gagal menulis laporan: ", 0), 0u);
}

TEST(ReportWriterTest, AnUnwritableLocationIsReported) {
    CapturedStream out, err;
    EXPECT_EQ(writeReport(inspectReport(), "/nonexistent-dir/r.json", 0, out.get(), err.get()), 1);
    EXPECT_EQ(err.text(), "Gagal menulis laporan: No such file or directory\n");
}

} // namespace
} // namespace lightwren

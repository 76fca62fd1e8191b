// A camera description the process cannot use (LIGHTWREN_CAMERAS) leaves the model without cameras
// and says why; nothing it does with cameras throws.
//
// The process's camera service keeps the first description it could load, so these cases run in a
// program of their own and the one that mends the file comes last.

#include "studio_fakes.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lightwren::test {
namespace {

constexpr const char* workingDescription = R"({"cameras": [{"id": "desk-1", "name": "Desk Camera",
    "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})";

struct BrokenDescription {
    const char* name;
    // Null: no file at all; else the file's contents.
    const char* contents;
    const char* problem;
};

class DescriptionFile {
public:
    explicit DescriptionFile(const BrokenDescription& broken) : path_(dir_.file("cameras.json")) {
        if (broken.contents) {
            dir_.write("cameras.json", broken.contents);
        }
        ::setenv("LIGHTWREN_CAMERAS", path_.c_str(), 1);
    }
    ~DescriptionFile() { ::unsetenv("LIGHTWREN_CAMERAS"); }

    const std::filesystem::path& path() const { return path_; }
    void mend() const { dir_.write("cameras.json", workingDescription); }

private:
    TempDir dir_;
    std::filesystem::path path_;
};

constexpr BrokenDescription brokenDescriptions[] = {
    {"not JSON", "cameras: none", "is not valid JSON"},
    {"an empty file", "", "is not valid JSON"},
    {"cameras not a list", R"({"cameras": "Desk Camera"})", "cameras must be an array"},
    {"permission not text", R"({"permission": true, "cameras": []})", "permission must be a string"},
    {"no cameras member", R"({"permission": "authorized"})", "cameras"},
    {"a camera without formats", R"({"cameras": [{"id": "a", "name": "A"}]})",
     "cameras[0].formats is missing"},
    {"no such file", nullptr, "cannot be read (No such file or directory)"},
};

TEST(BrokenCameraSource, TheModelStartsWithoutCamerasAndSaysWhy) {
    for (const BrokenDescription& broken : brokenDescriptions) {
        SCOPED_TRACE(broken.name);
        const DescriptionFile file(broken);
        StudioWorld world;
        world.systemCameras = true;
        StudioModel* model = nullptr;
        ASSERT_NO_THROW(model = &world.model());

        EXPECT_TRUE(model->devices().empty());
        EXPECT_EQ(model->cameraID(), "");
        EXPECT_EQ(model->cameraPermission(), "unknown");
        EXPECT_FALSE(model->canStart());
        EXPECT_EQ(model->status(), "No webcam to read");
        ASSERT_TRUE(model->cameraSourceProblem().has_value());
        EXPECT_EQ(model->cameraSourceProblem()->source, QString::fromStdString(file.path().string()));
        EXPECT_TRUE(model->cameraSourceProblem()->problem.contains(QString::fromUtf8(broken.problem)))
            << model->cameraSourceProblem()->problem.toStdString();

        // Asking again reads the file again and fails the same way, quietly.
        const auto before = model->cameraSourceProblem();
        ASSERT_NO_THROW(model->refreshCameras());
        EXPECT_EQ(model->cameraSourceProblem(), before);
        EXPECT_TRUE(model->devices().empty());
        // A start asked for anyway (the menu, the tray) is refused without touching the cameras.
        ASSERT_NO_THROW(model->start());
        EXPECT_FALSE(model->running());
    }
}

// Last: once a description has loaded, the process keeps it.
TEST(BrokenCameraSourceMended, ARefreshAfterTheFileIsMendedListsItsCameras) {
    const DescriptionFile file({"Mended", "{", "is not valid JSON"});
    StudioWorld world;
    world.systemCameras = true;
    StudioModel& model = world.model();
    ASSERT_TRUE(model.cameraSourceProblem().has_value());

    file.mend();
    model.refreshCameras();
    EXPECT_FALSE(model.cameraSourceProblem().has_value());
    ASSERT_EQ(model.devices().size(), 1u);
    EXPECT_EQ(model.devices().front().name, "Desk Camera");
    EXPECT_EQ(model.cameraID(), "desk-1");
    EXPECT_EQ(model.cameraPermission(), "authorized");
}

} // namespace
} // namespace lightwren::test

// The UI self-check against a small stand-in window that draws the model's page and appearance.

#include "smoke/ui_smoke.h"
#include "studio/studio_fakes.h"
#include "studio/studio_model.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstring>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

using Outcome = std::optional<std::string>;

// Enough text on a coloured ground that a drawn page is well over the smallest accepted render.
constexpr const char* pageQml = R"(
import QtQuick
Rectangle {
    anchors.fill: parent
    color: smokeModel.testAppearance === "dark" ? "#1c1c1e" : "#f2f2f7"
    Grid {
        columns: 6
        Repeater {
            model: 180
            Text {
                width: 100
                text: smokeModel.page + " " + index
                anchors.fill: parent
    color: smokeModel.testAppearance === "dark" ? "#f2f2f7" : "#1c1c1e"
            }
        }
    }
}
)";

// The model is held by plain pointer in the QML context, so it must outlive this window. The tests
// ensure that by declaring their world first.
class StandInWindow {
public:
    StandInWindow(StudioModel& model, QSize size) {
        // This has to come before create(): the page's bindings read smokeModel as soon as the
        // page is built.
        engine.rootContext()->setContextProperty(QStringLiteral("smokeModel"), &model);
        QQmlComponent component(&engine);
        component.setData(QByteArray(pageQml), QUrl());
        page.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(page) << component.errorString().toStdString();
        // Sets the visual parent only, which makes the page appear in the window. Ownership stays
        // with the unique_ptr.
        page->setParentItem(view.contentItem());
        view.resize(size);
        view.show();
    }
    // Members are destroyed in reverse order: page, then view, then engine. The engine must go
    // last because the page was created by it.
    QQmlEngine engine;
    QQuickWindow view;
    std::unique_ptr<QQuickItem> page;
};

// Runs the check to its end on the world's virtual clock; the outcome is empty when it passed.
Outcome runCheck(StudioWorld& world, const std::filesystem::path& directory) {
    UISmoke smoke(world.model(), world.clock, [&world] { return world.displays; });
    // Two levels of optional: the outer one is empty until the check has finished, the inner one
    // is empty when it passed.
    std::optional<Outcome> outcome;
    // The lambda captures nothing, because the temporary closure is gone after this statement
    // while the coroutine may still be suspended. Parameters live in the coroutine's own frame,
    // and the two references point to locals of this function.
    auto task = [](UISmoke& smoke, std::filesystem::path directory,
                   std::optional<Outcome>& outcome) -> QCoro::Task<> {
        outcome = co_await smoke.run(std::move(directory));
    }(smoke, directory, outcome);
    EXPECT_TRUE(eventually([&] { return outcome.has_value(); }, 20000));
    // A check that ran out of time becomes a failure text, so it cannot be mistaken for a pass.
    return outcome.value_or(Outcome("check never finished"));
}

class UISmokeCheck : public testing::Test {
protected:
    // The folders a and b do not exist beforehand, so the check has to create the parents as well.
    std::filesystem::path output() const { return world.dir.path() / "a" / "b" / "renders"; }
    Outcome check(const std::filesystem::path& directory) { return runCheck(world, directory); }
    Outcome check() { return check(output()); }

    StudioWorld world;
};

TEST_F(UISmokeCheck, RendersEveryPageAndWritesTheResultWithoutACamera) {
    // Connected before the model is first asked for, so the model knows it from the start. A
    // monitor that turns up later is one of the failure cases below.
    world.connect("A", "Left", 0.6);
    StandInWindow window(world.model(), {1060, 760});
    const QString camera = world.model().cameraID();
    ASSERT_EQ(check(), std::nullopt);

    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(output())) {
        files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"overview-light.png", "overview-dark.png", "readings.png",
                                            "preferences.png", "result.txt"}));
    const std::string result = readFile(output() / "result.txt");
    EXPECT_EQ(result, "PASS: idle launch, missing-camera guard, empty measurements, four native window "
                      "renders. No camera capture.\n");
    EXPECT_EQ(result.size(), 108u);
    for (const char* name : {"overview-light", "overview-dark", "readings", "preferences"}) {
        const QImage image(QString::fromStdString((output() / (std::string(name) + ".png")).string()));
        // The render must match the window pixel for pixel, which holds only at a device pixel
        // ratio of 1.
        EXPECT_EQ(image.size(), QSize(1060, 760)) << name;
        EXPECT_GT(std::filesystem::file_size(output() / (std::string(name) + ".png")), 5000u) << name;
    }
    // Each render shows what was asked for: dark differs from light, and the pages from each other.
    const auto pixel = [&](const char* name) {
        // Coordinates start at 0, so this is the bottom right pixel of a 1060 by 760 image, where
        // the page's ground colour is expected.
        return QImage(QString::fromStdString((output() / name).string())).pixelColor(1059, 759);
    };
    EXPECT_EQ(pixel("overview-light.png"), QColor("#f2f2f7"));
    EXPECT_EQ(pixel("overview-dark.png"), QColor("#1c1c1e"));
    EXPECT_NE(readFile(output() / "overview-light.png"), readFile(output() / "readings.png"));

    // The check leaves the model on the last page it rendered, but puts the appearance back to
    // light.
    EXPECT_EQ(world.model().page(), "preferences");
    EXPECT_EQ(world.model().testAppearance(), "light");
    EXPECT_EQ(world.model().cameraID(), camera);
    EXPECT_FALSE(world.model().running());
    EXPECT_TRUE(world.worker.calls().empty());
    EXPECT_EQ(world.prompts(), 0);
}

TEST_F(UISmokeCheck, EachFailedCheckStopsBeforeAnyRender) {
    struct Case {
        const char* name;
        QSize size;
        // Runs once the window is shown and before the check starts. It should upset just one
        // condition, so that the expected text belongs to that condition.
        std::function<void(StudioWorld&, QQuickWindow&)> setUp;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"the window closed before the first wait ends",
         {1060, 760},
         [](StudioWorld& world, QQuickWindow& view) {
             // Holding the clock keeps the check inside its first wait. The zero timer fires when
             // the event loop runs, closes the window, and only then lets time go on, so the check
             // wakes to a closed window.
             world.clock->hold(true);
             QTimer::singleShot(0, &view, [&world, &view] {
                 view.close();
                 world.clock->release();
             });
         },
         "No visible app window."},
        {"a model holding a reading",
         {1060, 760},
         [](StudioWorld& world, QQuickWindow&) {
             // A session is run to its end with automatic brightness off, to leave a reading in
             // the model. The setting is then turned on again, so the reading is the only thing
             // out of place.
             world.model().setAutoBrightness(false);
             world.model().setSessionMinutes(1);
             ASSERT_TRUE(runSessionToEnd(world.model()));
             world.model().setAutoBrightness(true);
         },
         "Startup must be idle with no invented readings."},
        {"sensor-test mode chosen",
         {1060, 760},
         [](StudioWorld& world, QQuickWindow&) { world.model().setAutoBrightness(false); },
         "Automatic display detection must be the default."},
        {"a monitor the model has not seen",
         {1060, 760},
         [](StudioWorld& world, QQuickWindow&) { world.connect("B", "Right", 0.5); },
         "Automatic display detection must be the default."},
        {"a window with nothing to draw",
         {1, 1},
         [](StudioWorld&, QQuickWindow&) {},
         "Empty screenshot for overview-light."},
        {"the window hidden before the first render",
         {1060, 760},
         [](StudioWorld& world, QQuickWindow& view) {
             // The appearance is set after the startup checks and before the first picture, so
             // hiding the window on this signal makes the render itself fail.
             QObject::connect(&world.model(), &StudioModel::testAppearanceChanged, &view,
                              [&view] { view.hide(); });
         },
         "Could not render overview-light."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld fresh;
        fresh.connect("A", "Left", 0.6);
        // Creates the model while "A" is the only monitor. Without this step the order would rest
        // on the window's constructor argument alone.
        fresh.model();
        StandInWindow window(fresh.model(), c.size);
        c.setUp(fresh, window.view);
        EXPECT_EQ(runCheck(fresh, fresh.dir.path() / "out"), c.failure);
        // The folder is made before the checks run, so it exists even after a failure, while
        // result.txt is written only on a pass.
        EXPECT_TRUE(std::filesystem::is_directory(fresh.dir.path() / "out"));
        EXPECT_FALSE(std::filesystem::exists(fresh.dir.path() / "out" / "result.txt"));
        EXPECT_FALSE(std::filesystem::exists(fresh.dir.path() / "out" / "overview-dark.png"));
    }
}

TEST_F(UISmokeCheck, AnOutputDirectoryBelowAFileFailsWithTheSystemsText) {
    StandInWindow window(world.model(), {1060, 760});
    world.dir.write("plain", "");
    // The text comes back bare. The prefix "UI smoke failed: " appears only in the executable's
    // output.
    EXPECT_EQ(check(world.dir.path() / "plain" / "renders"), std::string(std::strerror(ENOTDIR)));
}

} // namespace
} // namespace lightwren::test

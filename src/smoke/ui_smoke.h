#pragma once

#include "display/display_choice.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QQuickWindow;

namespace lightwren {

class StudioClock;
class StudioModel;

// Checks that a fresh start is idle, follows the monitors by default and refuses a camera that does
// not exist, then renders the main window four times to PNG files. Never opens a camera.
class UISmoke : public QObject {
public:
    struct Render {
        const char* page;
        const char* name;
        const char* appearance; // as the model's testAppearance takes it
    };
    static constexpr Render renders[] = {{"overview", "overview-light", "light"},
                                         {"overview", "overview-dark", "dark"},
                                         {"readings", "readings", "light"},
                                         {"preferences", "preferences", "light"}};
    static constexpr const char* failurePrefix = "UI smoke failed: ";
    static constexpr const char* missingCamera = "__missing_camera__";
    static constexpr const char* resultText = "PASS: idle launch, missing-camera guard, empty measurements, "
                                              "four native window renders. No camera capture.\n";
    // Time for the window to come on screen, and for a page or appearance change to be drawn.
    static constexpr double firstWaitSeconds = 0.8;
    static constexpr double redrawWaitSeconds = 0.35;
    // Anything this small cannot hold a drawn page.
    static constexpr qsizetype smallestRender = 5000;

    UISmoke(StudioModel& model, std::shared_ptr<StudioClock> clock,
            std::function<std::vector<DisplayChoice>()> connectedDisplays, QObject* parent = nullptr);

    // The checks, then the renders and "result.txt" in the directory. Gives the failure's text, or
    // nothing when every file is written.
    QCoro::Task<std::optional<std::string>> run(std::filesystem::path directory);

private:
    QCoro::Task<> check(std::filesystem::path directory);
    QCoro::Task<> wait(double seconds);
    static QQuickWindow* visibleWindow();

    StudioModel& model_;
    std::shared_ptr<StudioClock> clock_;
    std::function<std::vector<DisplayChoice>()> connectedDisplays_;
};

// The self-check as the application starts it: `arguments` is the whole process list. A wrong
// count exits with status 2; a failure prints its text and exits with status 1; a pass calls `quit`.
void runUISmoke(StudioModel& model, const QStringList& arguments, std::function<void()> quit);

} // namespace lightwren

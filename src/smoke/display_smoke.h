#pragma once

#include "display/display_choice.h"
#include "platform/json_text.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {

class StudioModel;

// Drives the model's monitor control with invented room readings and checks, after each step, what
// the monitors did: own baselines, dimming, an excluded monitor left alone and taken back, and every
// monitor back where it started. No camera and no worker take part.
class DisplaySmoke : public QObject {
public:
    // Blocking: one monitor's brightness as the brightness tool reports it, or throws with its text.
    using BrightnessReader = std::function<double(const DisplayChoice&)>;

    static constexpr const char* failurePrefix = "Display smoke failed: ";
    static constexpr const char* outputName = "displays.json";

    DisplaySmoke(StudioModel& model, BrightnessReader read, QObject* parent = nullptr);
    ~DisplaySmoke() override;

    // Every step, then "displays.json" in the directory. Gives the failure's text, after the
    // monitors have been restored, or nothing when the file is written.
    QCoro::Task<std::optional<std::string>> run(std::filesystem::path directory);

private:
    using Levels = std::map<std::string, double>;

    QCoro::Task<> check(std::filesystem::path directory);
    QCoro::Task<double> read(DisplayChoice display);
    static Json summary(std::size_t displayCount, const Levels& original, const Levels& dimmed,
                        const Levels& restored);

    StudioModel& model_;
    BrightnessReader read_;
    QThreadPool pool_;
};

// The self-check as the application starts it: `arguments` is the whole process list. A wrong
// count exits with status 2; a failure prints its text and exits with status 1; a pass calls `quit`.
void runDisplaySmoke(StudioModel& model, const QStringList& arguments, std::function<void()> quit);

} // namespace lightwren

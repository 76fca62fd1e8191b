/*
 * Runs the UI self-check as one coroutine on the main thread: it inspects the model's startup
 * state, tries to start with a camera that does not exist, then switches page and appearance and
 * saves a grab of the window for each render. Each failed step throws, and run turns the exception
 * into text for runUISmoke, which ends the process or calls quit. The startup checks must come
 * first, because the later steps change the model.
 */
#include "smoke/ui_smoke.h"

#include "smoke/smoke_failure.h"
#include "smoke/smoke_files.h"
#include "studio/async_call.h"
#include "studio/studio_clock.h"
#include "studio/studio_model.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <set>

namespace lightwren {

namespace {

using smoke::SmokeFailure;

std::set<std::string> idsOf(const std::vector<DisplayChoice>& displays) {
    std::set<std::string> ids;
    for (const auto& display : displays) {
        ids.insert(display.id);
    }
    return ids;
}

// An image that cannot be encoded gives an empty array, which the caller's size check then
// rejects.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

} // namespace

UISmoke::UISmoke(StudioModel& model, std::shared_ptr<StudioClock> clock,
                 std::function<std::vector<DisplayChoice>()> connectedDisplays, QObject* parent)
    : QObject(parent), model_(model), clock_(std::move(clock)),
      connectedDisplays_(std::move(connectedDisplays)) {}

QCoro::Task<std::optional<std::string>> UISmoke::run(std::filesystem::path directory) {
    try {
        co_await check(std::move(directory));
    } catch (const std::exception& error) {
        co_return std::string(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<> UISmoke::wait(double seconds) {
    // The event loop keeps running meanwhile: that is what draws the window.
    Wakeup woken(this);
    // The callback holds a copy that shares its state with the awaited Wakeup, so a wake-up that
    // fires before the co_await is not lost.
    clock_->wakeAfter(seconds, this, [woken] { woken.fire(true); });
    co_await woken;
}

QQuickWindow* UISmoke::visibleWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick != nullptr && quick->isVisible() && quick->contentItem() != nullptr) {
            return quick;
        }
    }
    return nullptr;
}

QCoro::Task<> UISmoke::check(std::filesystem::path directory) {
    smoke::createDirectory(directory);
    co_await wait(firstWaitSeconds);

    // Held weakly: the window may be closed during any later wait.
    const QPointer<QQuickWindow> window = visibleWindow();
    if (window == nullptr) {
        throw SmokeFailure("No visible app window.");
    }
    if (model_.running() || !model_.readings().empty() || model_.previewBrightness()) {
        throw SmokeFailure("Startup must be idle with no invented readings.");
    }
    // The ids are compared as sets, so the order in which the monitors are listed does not matter.
    if (!model_.autoBrightness() || model_.sessionActionLabel() != QStringLiteral("Start Auto Brightness") ||
        idsOf(model_.displays()) != idsOf(connectedDisplays_())) {
        throw SmokeFailure("Automatic display detection must be the default.");
    }
    const QString chosenCamera = model_.cameraID();
    model_.setCameraID(QString::fromLatin1(missingCamera));
    // The outcome is read straight after start(), with no wait in between, so the refusal has to
    // be immediate.
    model_.start();
    if (model_.running()) {
        throw SmokeFailure("Missing camera started a session.");
    }
    model_.setCameraID(chosenCamera);

    for (const Render& render : renders) {
        const std::string name = render.name;
        model_.setPage(QString::fromLatin1(render.page));
        model_.setTestAppearance(QString::fromLatin1(render.appearance));
        co_await wait(redrawWaitSeconds);
        // The window is tested again after every wait; one that was closed or hidden leaves a null
        // image and fails the render below.
        const QImage image = window != nullptr && window->isVisible() ? window->grabWindow() : QImage();
        if (image.isNull()) {
            throw SmokeFailure("Could not render " + name + ".");
        }
        const QByteArray bytes = png(image);
        if (bytes.size() <= smallestRender) {
            throw SmokeFailure("Empty screenshot for " + name + ".");
        }
        smoke::writeAtomically(directory / (name + ".png"), bytes);
    }
    // Written last, so a run that fails at an earlier step does not write it.
    smoke::writeAtomically(directory / "result.txt", QByteArray(resultText));
}

void runUISmoke(StudioModel& model, const QStringList& arguments, std::function<void()> quit) {
    // The directory is the third entry, arguments[2], after the program and one other argument.
    if (arguments.size() != 3) {
        std::_Exit(2);
    }
    auto* smoke = new UISmoke(model, systemClock(), DisplayChoice::connected, &model);
    // Everything is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, while captures would die with this temporary lambda at the first suspension.
    auto detached = [](UISmoke* smoke, std::filesystem::path directory,
                       std::function<void()> quit) -> QCoro::Task<> {
        const auto failure = co_await smoke->run(std::move(directory));
        if (failure) {
            smoke::failProcess(UISmoke::failurePrefix, *failure);
        }
        quit();
    }(smoke, arguments[2].toStdString(), std::move(quit));
}

} // namespace lightwren

#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace lightwren {

// Which scene graph backend the window gets. On a machine whose OpenGL is a software rasterizer,
// Qt Quick's own software backend draws the same window for a fraction of the CPU and memory.
enum class QuickRenderer {
    UsersChoice, // QT_QUICK_BACKEND or QSG_RHI_BACKEND is set
    Software,
    Default,
};

// Whether an OpenGL renderer string names a software rasterizer (llvmpipe, softpipe, swrast).
bool isSoftwareRasterizer(const QString& glRenderer);

// The choice from the environment and the OpenGL renderer string; an unknown renderer keeps Qt's
// default.
QuickRenderer chooseQuickRenderer(const std::function<QString(const char*)>& environment,
                                  const std::optional<QString>& glRenderer);

// Sets the graphics API for windows created from now on and logs the choice (debug level, category
// "lightwren.renderer").
void applyQuickRenderer(QuickRenderer choice, const std::optional<QString>& glRenderer);

// Whether the windows' frames are drawn by a GPU, as applyQuickRenderer chose: then a frame costs this
// process little. False for a software rasterizer, Qt Quick's software renderer and a backend the
// environment chose without asking which renderer draws it, where every frame is paid for in CPU.
bool framesDrawnByGpu();

// Asks a short-lived child for the OpenGL renderer string. Loading a GL driver to ask leaves it
// mapped for good (about 60 MiB for llvmpipe), so the asking happens in a forked copy of this
// process, started before the QGuiApplication exists and while the process has one thread.
class GlRendererQuery {
public:
    // Starts the child, unless the user has chosen a backend (then there is nothing to ask).
    GlRendererQuery(int argc, char** argv);
    ~GlRendererQuery();
    GlRendererQuery(const GlRendererQuery&) = delete;
    GlRendererQuery& operator=(const GlRendererQuery&) = delete;

    // The renderer string, waiting for the child at most `limit`; none when there is no child, it
    // failed or it took too long.
    std::optional<QString> result(std::chrono::milliseconds limit);

private:
    void reap(bool kill);

    pid_t pid_ = -1;
    int pipe_ = -1;
    std::optional<QString> result_;
};

} // namespace lightwren

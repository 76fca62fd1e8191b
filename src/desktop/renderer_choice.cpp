/*
 * Finds out which OpenGL renderer the machine has and picks Qt Quick's backend from that.
 * GlRendererQuery forks a child that writes its GL_RENDERER string into a pipe, and result() reads
 * it; chooseQuickRenderer() turns such a string into a choice, and applyQuickRenderer() sets the
 * graphics API and the flag behind framesDrawnByGpu(). A backend set in the environment wins, and
 * then no child is started.
 */
#include "desktop/renderer_choice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace lightwren {

namespace {

Q_LOGGING_CATEGORY(rendererLog, "lightwren.renderer", QtInfoMsg)

// The child's only word is its answer; Qt's warnings there would be printed twice, and a fatal
// one must not leave a core file behind.
void quietChild(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) {
        _exit(1);
    }
}

// Runs in the forked child. _exit() skips the exit handlers and static destructors copied from the
// parent. The parent does not look at the exit status: an empty answer is what tells it of
// failure.
[[noreturn]] void answerInChild(int argc, char** argv, int answer) {
    qInstallMessageHandler(quietChild);
    QByteArray renderer;
    {
        int childArgc = argc;
        QGuiApplication application(childArgc, argv);
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        if (context.create() && context.makeCurrent(&surface)) {
            renderer =
                QByteArray(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
            context.doneCurrent();
        }
    }
    // A write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from `written`.
    for (qsizetype written = 0; written < renderer.size();) {
        const ssize_t n =
            write(answer, renderer.constData() + written, static_cast<size_t>(renderer.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += n;
    }
    _exit(renderer.isEmpty() ? 1 : 0);
}

bool usersChoice(const std::function<QString(const char*)>& environment) {
    return !environment("QT_QUICK_BACKEND").isEmpty() || !environment("QSG_RHI_BACKEND").isEmpty();
}

bool drawnByGpu = false;

// Monotonic, so setting the wall clock cannot stretch or cut the wait in result().
long long millisecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

bool isSoftwareRasterizer(const QString& glRenderer) {
    // Whole words: hardware drivers built with LLVM (radeonsi) name "LLVM" too, never these.
    static const QRegularExpression software(
        QStringLiteral("\\b(llvmpipe|softpipe|swrast)\\b|software rasterizer"),
        QRegularExpression::CaseInsensitiveOption);
    return software.match(glRenderer).hasMatch();
}

QuickRenderer chooseQuickRenderer(const std::function<QString(const char*)>& environment,
                                  const std::optional<QString>& glRenderer) {
    if (usersChoice(environment)) {
        return QuickRenderer::UsersChoice;
    }
    // No answer gives Default as well, which is why applyQuickRenderer() also checks that there is
    // a string before it reports a GPU.
    return glRenderer && isSoftwareRasterizer(*glRenderer) ? QuickRenderer::Software : QuickRenderer::Default;
}

void applyQuickRenderer(QuickRenderer choice, const std::optional<QString>& glRenderer) {
    const QString gl = glRenderer ? *glRenderer : QStringLiteral("unknown");
    // Qt's default backend only draws on a GPU when the renderer asked about was not a software one.
    drawnByGpu = choice == QuickRenderer::Default && glRenderer.has_value();
    switch (choice) {
    case QuickRenderer::UsersChoice:
        qCDebug(rendererLog, "Qt Quick renderer: as set in the environment");
        break;
    case QuickRenderer::Software:
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCDebug(rendererLog, "Qt Quick renderer: software (OpenGL renderer is %s)", qPrintable(gl));
        break;
    case QuickRenderer::Default:
        qCDebug(rendererLog, "Qt Quick renderer: Qt's default (OpenGL renderer is %s)", qPrintable(gl));
        break;
    }
}

bool framesDrawnByGpu() {
    return drawnByGpu;
}

GlRendererQuery::GlRendererQuery(int argc, char** argv) {
    if (usersChoice([](const char* name) { return qEnvironmentVariable(name); })) {
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        answerInChild(argc, argv, ends[1]);
    }
    // The parent must drop its own write end, or read() would never report end of file after the
    // child exits.
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    pid_ = pid;
    pipe_ = ends[0];
}

GlRendererQuery::~GlRendererQuery() {
    reap(true);
}

// Only end of file marks a full answer; text cut off by the limit or a read error is dropped. The
// first call closes the pipe and reaps the child, so later calls return the stored result without
// waiting.
std::optional<QString> GlRendererQuery::result(std::chrono::milliseconds limit) {
    if (pipe_ < 0) {
        return result_;
    }
    QByteArray answer;
    const long long deadline = millisecondsNow() + limit.count();
    bool complete = false;
    for (;;) {
        // Worked out anew each round, so signals and partial reads do not extend the limit: with
        // 200 of 500 ms gone, poll() waits at most 300.
        const long long left = deadline - millisecondsNow();
        if (left <= 0) {
            break;
        }
        pollfd ready{pipe_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = read(pipe_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        answer.append(buffer, n);
    }
    // After end of file the child is exiting by itself and is only waited for. Otherwise it is
    // killed first, so that a stuck driver cannot hold up the wait in reap().
    reap(!complete);
    if (complete && !answer.isEmpty()) {
        result_ = QString::fromUtf8(answer);
    }
    return result_;
}

// Both members go back to -1, so the destructor finds nothing left to do after result().
void GlRendererQuery::reap(bool kill) {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (pid_ > 0) {
        if (kill) {
            ::kill(pid_, SIGKILL);
        }
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

} // namespace lightwren

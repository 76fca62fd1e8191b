#include "desktop/renderer_choice.h"

#include <QString>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace lightwren {
namespace {

struct RendererCase {
    const char* renderer;
    bool software;
};

class SoftwareRasterizer : public testing::TestWithParam<RendererCase> {};

TEST_P(SoftwareRasterizer, IsToldFromItsRendererString) {
    EXPECT_EQ(isSoftwareRasterizer(QString::fromUtf8(GetParam().renderer)), GetParam().software);
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, SoftwareRasterizer,
    testing::Values(RendererCase{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, RendererCase{"softpipe", true},
                    RendererCase{"Mesa DRI swrast", true}, RendererCase{"Software Rasterizer", true},
                    RendererCase{"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
                    // Hardware drivers built with LLVM name it too.
                    RendererCase{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
                    RendererCase{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                    RendererCase{"NVIDIA GeForce GTX 1660/PCIe/SSE2", false}, RendererCase{"virgl", false},
                    RendererCase{"SVGA3D; build: RELEASE;  LLVM;", false}, RendererCase{"", false}));

struct ChoiceCase {
    const char* name;
    std::map<std::string, QString> environment;
    std::optional<QString> renderer;
    QuickRenderer expected;
};

class Choice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, FollowsTheUserThenTheRenderer) {
    const auto& c = GetParam();
    const auto environment = [&](const char* name) {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? QString() : found->second;
    };
    EXPECT_EQ(chooseQuickRenderer(environment, c.renderer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Choice,
    testing::Values(
        ChoiceCase{
            "SoftwareRasterizer", {}, QString("llvmpipe (LLVM 15.0.6, 256 bits)"), QuickRenderer::Software},
        ChoiceCase{"Hardware", {}, QString("Mesa Intel(R) UHD Graphics 620"), QuickRenderer::Default},
        ChoiceCase{"Unknown", {}, std::nullopt, QuickRenderer::Default},
        ChoiceCase{"UserSetQuickBackend",
                   {{"QT_QUICK_BACKEND", "opengl"}},
                   QString("llvmpipe"),
                   QuickRenderer::UsersChoice},
        ChoiceCase{"UserSetRhiBackend",
                   {{"QSG_RHI_BACKEND", "vulkan"}},
                   QString("llvmpipe"),
                   QuickRenderer::UsersChoice},
        ChoiceCase{
            "EmptyIsNotAChoice", {{"QT_QUICK_BACKEND", ""}}, QString("softpipe"), QuickRenderer::Software}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Views keep still what a CPU would have to draw: only Qt's default backend on a renderer that was
// asked about and is no software one counts as a GPU. Each case follows one that said "GPU", so a
// choice that leaves the answer from before fails here. (The software choice is left out: it switches
// this process's later windows to the software backend.)
TEST(Choice, FramesCountAsDrawnByAGpuOnlyWhereOneWasFound) {
    const struct {
        QuickRenderer choice;
        std::optional<QString> renderer;
        bool gpu;
    } cases[] = {
        {QuickRenderer::Default, QString("Mesa Intel(R) UHD Graphics 620"), true},
        {QuickRenderer::UsersChoice, QString("Mesa Intel(R) UHD Graphics 620"), false},
        {QuickRenderer::Default, QString("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)"), true},
        {QuickRenderer::Default, std::nullopt, false},
    };
    for (const auto& c : cases) {
        applyQuickRenderer(QuickRenderer::Default, QString("Mesa Intel(R) UHD Graphics 620"));
        applyQuickRenderer(c.choice, c.renderer);
        EXPECT_EQ(framesDrawnByGpu(), c.gpu) << (c.renderer ? qPrintable(*c.renderer) : "no renderer");
    }
}

} // namespace
} // namespace lightwren

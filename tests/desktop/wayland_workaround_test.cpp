// When the window goes without an input method: Qt 6.4 on Wayland, and only if the user chose none.

#include "desktop/wayland_workaround.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace lightwren::test {
namespace {

TEST(WaylandWorkaround, OnlyQt64OnWaylandWithoutAChosenInputMethod) {
    struct Case {
        const char* name;
        std::map<std::string, QString> env;
        int qt;
        bool none;
    };
    const int qt64 = QT_VERSION_CHECK(6, 4, 2);
    // Each row gives the environment, the Qt version and the expected answer. An explicit
    // QT_QPA_PLATFORM outweighs the session: with WAYLAND_DISPLAY set, "xcb" and "offscreen" still
    // expect false, while WAYLAND_DISPLAY alone expects true. The last row repeats the first one's
    // environment with 6.5.0, so only the version can turn its answer to false.
    const Case cases[] = {
        {"asked for wayland", {{"QT_QPA_PLATFORM", "wayland"}}, qt64, true},
        {"wayland-egl", {{"QT_QPA_PLATFORM", "wayland-egl"}}, qt64, true},
        {"chosen by Qt in a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}}, qt64, true},
        {"the user's own input method",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_IM_MODULE", "ibus"}},
         qt64,
         false},
        {"xcb asked for inside Wayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
         qt64,
         false},
        {"X11 session", {{"DISPLAY", ":0"}}, qt64, false},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}, {"WAYLAND_DISPLAY", "wayland-0"}}, qt64, false},
        {"a Qt that has the fix", {{"QT_QPA_PLATFORM", "wayland"}}, QT_VERSION_CHECK(6, 5, 0), false},
    };
    for (const auto& c : cases) {
        // Looks variables up in the row alone, so the desktop running the test cannot sway the
        // result; one the row leaves out reads as an empty string.
        const auto env = [&](const char* name) {
            const auto found = c.env.find(name);
            return found != c.env.end() ? found->second : QString();
        };
        EXPECT_EQ(needsNoInputMethod(env, c.qt), c.none) << c.name;
    }
}

} // namespace
} // namespace lightwren::test

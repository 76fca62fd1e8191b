/*
 * Checks how connectedMonitors turns a DRM directory tree into an ordered list of external
 * monitors, with the id, name, EDID bytes and I2C bus found for them. The trees are either
 * committed fixtures or built inside a test with DrmTree, where connector ids, statuses and bus
 * entries are picked to exercise one rule at a time. Many expected ids are computed with
 * identifyEdid, identifyConnectedMonitor and connectorBoundId, so those tests settle which kind of
 * id a monitor gets, while the fixed desk ids pin actual values. Tests that index the result
 * assert its size first, because a short list would otherwise be read out of bounds.
 */
#include "display/display_choice.h"
#include "display/drm_connectors.h"
#include "display/edid.h"
#include "display_fixture.h"

#include <gtest/gtest.h>

namespace lightwren {
namespace {

using test::DrmTree;
using test::edidBytes;

// Keeps the input order, so a single comparison of the result checks both which connectors were
// listed and how they were sorted.
std::vector<std::string> connectorsOf(const std::vector<DrmMonitor>& monitors) {
    std::vector<std::string> names;
    for (const auto& monitor : monitors) {
        names.push_back(monitor.connector);
    }
    return names;
}

TEST(DrmConnectorsTest, ListsTheDesksExternalMonitorsInConnectorOrder) {
    // The panel and the free port are left out; HDMI-A-1 has the lower connector id.
    const auto monitors = connectedMonitors(test::drmData() / "desk");
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].connector, "card0-HDMI-A-1");
    // Both monitors carry the same name, so it is the id that shows which one was listed first.
    EXPECT_EQ(monitors[0].display, (DisplayChoice{test::deskRightId, "DELL U2723QE"}));
    EXPECT_EQ(monitors[0].bus, 4); // ddc link to an adapter with i2c-dev/i2c-4
    EXPECT_EQ(monitors[1].connector, "card0-DP-1");
    EXPECT_EQ(monitors[1].display, (DisplayChoice{test::deskLeftId, "DELL U2723QE"}));
    EXPECT_EQ(monitors[1].bus, 7); // ddc link to the adapter i2c-7
}

TEST(DrmConnectorsTest, ConnectedReadsTheConfiguredRoot) {
    {
        // The inner block ends this override before the next one of the same variable begins.
        test::ScopedEnvironment root("LIGHTWREN_DRM_ROOT", (test::drmData() / "desk").string());
        EXPECT_EQ(DisplayChoice::connected(),
                  (std::vector<DisplayChoice>{{test::deskRightId, "DELL U2723QE"},
                                              {test::deskLeftId, "DELL U2723QE"}}));
    }
    // A root that does not exist gives an empty list, not an exception.
    test::ScopedEnvironment missing("LIGHTWREN_DRM_ROOT", "/nonexistent/lightwren-drm");
    EXPECT_TRUE(DisplayChoice::connected().empty());
}

TEST(DrmConnectorsTest, AMonitorKeepsItsIdOnAnotherPortAndCard) {
    DrmTree tree;
    // Card, port, connector id and bus all differ from the desk fixture; the EDID is what stays
    // the same, and the id follows it.
    tree.addConnector("card1-DP-4", "connected", edidBytes("dell-a"), 40, 12);
    const auto monitors = connectedMonitors(tree.root());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].display.id, test::deskLeftId);
    EXPECT_EQ(monitors[0].bus, 12); // an i2c-N entry of the connector itself
}

// On card0 the connectors with an id come first, 90 before 95, though their names would sort the
// other way. Those without an id follow by name, with the port number compared as a number: DP-2
// before DP-10. Id 30 is the lowest of all, yet it comes last because its card does.
TEST(DrmConnectorsTest, OrdersByCardThenConnectorIdThenName) {
    DrmTree tree;
    tree.addConnector("card1-DP-1", "connected", edidBytes("dell-a"), 30);
    tree.addConnector("card0-DP-10", "connected", edidBytes("dell-b"));
    tree.addConnector("card0-HDMI-A-1", "connected", edidBytes("noname"), 90);
    tree.addConnector("card0-DP-2", "connected", edidBytes("extended"));
    tree.addConnector("card0-DP-1", "connected", edidBytes("dell-a-qhd"), 95);
    EXPECT_EQ(connectorsOf(connectedMonitors(tree.root())),
              (std::vector<std::string>{"card0-HDMI-A-1", "card0-DP-1", "card0-DP-2", "card0-DP-10",
                                        "card1-DP-1"}));
}

TEST(DrmConnectorsTest, SkipsWhatIsNotAConnectedExternalMonitor) {
    DrmTree tree;
    // The three built-in panel types are connected and have an EDID, so the connector type alone
    // has to rule them out.
    tree.addConnector("card0-eDP-1", "connected", edidBytes("panel"), 1);
    tree.addConnector("card0-LVDS-1", "connected", edidBytes("panel"), 2);
    tree.addConnector("card0-DSI-1", "connected", edidBytes("panel"), 3);
    // An EDID is not enough: a status of "unknown" does not count as connected.
    tree.addConnector("card0-DP-1", "unknown", edidBytes("dell-a"), 4);
    tree.addConnector("card0-DP-2", "disconnected", {}, 5);
    // The one entry that must survive, which also shows that an empty result would not pass this
    // test.
    tree.addConnector("card0-Virtual-1", "connected", edidBytes("extended"), 9);
    // Not connectors at all, though they look close.
    tree.addConnector("cardX-DP-6", "connected", edidBytes("dell-b"), 10);
    tree.addConnector("renderD128-DP-7", "connected", edidBytes("dell-b"), 11);
    EXPECT_EQ(connectorsOf(connectedMonitors(tree.root())), (std::vector<std::string>{"card0-Virtual-1"}));
}

TEST(DrmConnectorsTest, OffersMonitorsWhoseEdidIsDamagedByTheirConnectorAndBus) {
    const auto monitors = connectedMonitors(test::drmData() / "damaged");
    ASSERT_EQ(monitors.size(), 4u);
    struct Expected {
        const char* connector;
        std::string name;
        int bus;
        bool damaged;
    };
    // The names show the fallback order: the EDID's own monitor name, then vendor code and product
    // number, then the connector without its card prefix when there is no EDID to read.
    const Expected expected[] = {{"card0-DP-1", "DELL U2723QE", 7, false},
                                 {"card0-DP-3", "GSM 5BBF", 11, true},
                                 {"card0-DP-4", "DEL 4231", 12, true},
                                 {"card0-HDMI-A-2", "HDMI-A-2", 5, true}};
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        EXPECT_EQ(monitors[i].connector, expected[i].connector);
        EXPECT_EQ(monitors[i].display.name, expected[i].name) << expected[i].connector;
        EXPECT_EQ(monitors[i].bus, expected[i].bus) << expected[i].connector;
        EXPECT_EQ(monitors[i].display.edidDamaged, expected[i].damaged) << expected[i].connector;
    }
    // The intact monitor keeps the id it has on any desk.
    EXPECT_EQ(monitors[0].display.id, test::deskLeftId);
    // With no EDID bytes the id comes from the connector name, card included.
    EXPECT_EQ(monitors[3].display.id, identifyConnectedMonitor({}, "card0-HDMI-A-2").id);
    // The truncated EDID is handed on at the length it was read, neither padded nor dropped.
    EXPECT_EQ(monitors[2].edid.size(), 100u);
}

TEST(DrmConnectorsTest, ADamagedMonitorKeepsItsIdAcrossDiscoveriesAndAFreshTree) {
    const auto first = connectedMonitors(test::drmData() / "damaged");
    EXPECT_EQ(connectedMonitors(test::drmData() / "damaged"), first);
    // The same desk laid out anew, as after a restart: the same ids.
    auto truncated = edidBytes("dell-b");
    // Cuts the EDID before its name descriptor, which is why this monitor is listed as "DEL 4231"
    // and not "DELL U2723QE".
    truncated.resize(100);
    DrmTree again;
    // The connector ids rise from 95 to 120 in the order the fixture's monitors are listed, so the
    // two lists can be compared whole.
    again.addConnector("card0-DP-1", "connected", edidBytes("dell-a"), 95, 7);
    again.addConnector("card0-DP-3", "connected", edidBytes("corrupt"), 110, 11);
    again.addConnector("card0-DP-4", "connected", truncated, 112, 12);
    again.addConnector("card0-HDMI-A-2", "connected", {}, 120);
    // This connector has no i2c entry of its own, so bus 5 can be found through the link alone.
    again.addDdcLink("card0-HDMI-A-2", 5);
    EXPECT_EQ(connectedMonitors(again.root()), first);
}

TEST(DrmConnectorsTest, TwoMonitorsWithTheSameDamagedEdidEachGetTheirOwnId) {
    DrmTree tree;
    tree.addConnector("card0-DP-1", "connected", edidBytes("corrupt"), 1, 5);
    tree.addConnector("card0-DP-2", "connected", edidBytes("corrupt"), 2, 6);
    tree.addConnector("card0-DP-3", "connected", {}, 3, 7);
    tree.addConnector("card0-DP-4", "connected", {}, 4, 8);
    const auto monitors = connectedMonitors(tree.root());
    ASSERT_EQ(monitors.size(), 4u);
    // The readable EDID fields give this id, so it would be the same on either port. Both monitors
    // are then bound to their connectors, not just the second, so neither one keeps the shared id.
    const std::string shared = identifyConnectedMonitor(edidBytes("corrupt"), "card0-DP-1").id;
    EXPECT_EQ(monitors[0].display.id, connectorBoundId(shared, "card0-DP-1"));
    EXPECT_EQ(monitors[1].display.id, connectorBoundId(shared, "card0-DP-2"));
    // Known by their connectors already: nothing to tell apart.
    EXPECT_EQ(monitors[2].display.id, identifyConnectedMonitor({}, "card0-DP-3").id);
    EXPECT_EQ(monitors[3].display.id, identifyConnectedMonitor({}, "card0-DP-4").id);
}

TEST(DrmConnectorsTest, IdenticalMonitorsWithoutSerialsEachGetTheirOwnId) {
    // The id a unit has when no identical one is connected; the last check below expects it back.
    const std::string shared = identifyEdid(edidBytes("twin"))->id;
    DrmTree tree;
    tree.addConnector("card0-DP-1", "connected", edidBytes("twin"), 1, 5);
    tree.addConnector("card0-HDMI-A-1", "connected", edidBytes("twin"), 2, 6);
    tree.addConnector("card0-DP-2", "connected", edidBytes("twin-serial-1"), 3, 7);
    tree.addConnector("card0-DP-3", "connected", edidBytes("twin-serial-2"), 4, 8);
    const auto monitors = connectedMonitors(tree.root());
    ASSERT_EQ(monitors.size(), 4u);
    EXPECT_EQ(monitors[0].display.id, connectorBoundId(shared, "card0-DP-1"));
    EXPECT_EQ(monitors[1].display.id, connectorBoundId(shared, "card0-HDMI-A-1"));
    // Serial numbers tell these two apart already: they keep their EDID ids.
    EXPECT_EQ(monitors[2].display.id, identifyEdid(edidBytes("twin-serial-1"))->id);
    EXPECT_EQ(monitors[3].display.id, identifyEdid(edidBytes("twin-serial-2"))->id);
    EXPECT_NE(monitors[2].display.id, monitors[3].display.id);

    // Alone again, the remaining unit takes the id it has on a desk of its own.
    DrmTree alone;
    alone.addConnector("card0-HDMI-A-1", "connected", edidBytes("twin"), 2, 6);
    // Binding depends on what else is connected: the same unit on the same port had a
    // connector-bound id while its twin was present.
    EXPECT_EQ(connectedMonitors(alone.root()).at(0).display.id, shared);
}

TEST(DrmConnectorsTest, PrefersTheConnectorsOwnAdapterOverItsDdcLink) {
    DrmTree tree;
    // DisplayPort on amdgpu: the AUX channel i2c-9 of its own, and a ddc link to another bus.
    tree.addConnector("card0-DP-1", "connected", edidBytes("dell-a"), 1, 9);
    // Bus 3 must lose to the connector's own bus 9.
    tree.addDdcLink("card0-DP-1", 3);
    // HDMI: only the link.
    tree.addConnector("card0-HDMI-A-1", "connected", edidBytes("dell-b"), 2);
    tree.addDdcLink("card0-HDMI-A-1", 4);
    const auto monitors = connectedMonitors(tree.root());
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].bus, 9);
    EXPECT_EQ(monitors[1].bus, 4);
    EXPECT_EQ(monitors[0].edid, std::vector<std::uint8_t>(edidBytes("dell-a")));
}

// Such a monitor is still listed with its identity; its bus is an empty optional, not a number
// standing for none.
TEST(DrmConnectorsTest, AConnectorWithoutAdapterHasNoBus) {
    DrmTree tree;
    tree.addConnector("card0-DP-1", "connected", edidBytes("dell-a"), 1);
    const auto monitors = connectedMonitors(tree.root());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_FALSE(monitors[0].bus);
}

} // namespace
} // namespace lightwren

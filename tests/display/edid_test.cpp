#include "display/edid.h"
#include "display/name_based_uuid.h"
#include "display_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace lightwren {
namespace {

using test::edidBytes;

// Lower case and high half first, as in the published digests: the byte 0xda gives "da".
std::string hex(const Sha1Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Returns a view and no copy, so the text must outlive it. The temporary strings passed below live
// until the end of the full expression, which covers the sha1() call.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(NameBasedUuidTest, Sha1MatchesThePublishedVectors) {
    EXPECT_EQ(hex(sha1(bytesOf(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(sha1(bytesOf("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the length no longer fits the first block's padding.
    EXPECT_EQ(hex(sha1(bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
    EXPECT_EQ(hex(sha1(bytesOf(std::string(1000000, 'a')))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(NameBasedUuidTest, MatchesTheStandardVersion5Uuid) {
    // The DNS namespace and "python.org": 886313e1-3b8a-5372-9b90-0c9aee199e5d in every UUID library.
    const std::array<std::uint8_t, 16> dns{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    // The result is in upper case, whereas UUID libraries usually print lower case.
    EXPECT_EQ(nameBasedUuid(dns, bytesOf("python.org")), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
}

TEST(NameBasedUuidTest, RecognisesOnlyCanonicalUuidText) {
    // Several rejected texts have the correct length of 36 characters, so length alone cannot
    // decide: a dash in the wrong place, braces or a single G must fail too. Lower case is
    // accepted although ids are produced in upper case.
    const std::pair<const char*, bool> cases[] = {
        {"886313E1-3B8A-5372-9B90-0C9AEE199E5D", true},
        {"886313e1-3b8a-5372-9b90-0c9aee199e5d", true},
        {"886313E1-3B8A-5372-9B90-0C9AEE199E5", false},
        {"886313E1-3B8A-5372-9B90-0C9AEE199E5DD", false},
        {"886313E13B8A-5372-9B90-0C9AEE199E5D-", false},
        {"{86313E1-3B8A-5372-9B90-0C9AEE199E5}", false},
        {"886313G1-3B8A-5372-9B90-0C9AEE199E5D", false},
        {"886313E1-3B8A-5372-9B90-0C9AEE19;id;", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isUuidText(text), valid) << text;
    }
}

TEST(EdidTest, NamesEachMonitorFromItsEdid) {
    const std::pair<const char*, const char*> cases[] = {
        {"dell-a", "DELL U2723QE"},
        {"dell-b", "DELL U2723QE"},
        {"extended", "VG27AQ"},
        // No monitor-name descriptor: manufacturer code and product number.
        {"noname", "GSM 5B7F"},
        {"panel", "BOE 0A8A"},
        {"unnamed-extension", "SAM 7135"},
        {"missing-extension", "SAM 7136"},
        // A long name runs on into a second descriptor; short parts are words of their own.
        {"split-name", "Philips 272E2FA"},
        {"split-words", "LW DESKVIEW 27"},
        // Control and Latin-1 bytes read as spaces.
        {"odd-bytes", "ACME PRO 27"},
        // Named only in an extension block; the base block's name wins where both have one.
        {"cta-name", "Odyssey G7"},
        {"displayid-name", "StudioPanel 27"},
        {"displayid2-name", "StudioPanel 32"},
        {"both-names", "C27G7"},
    };
    // The third group must start with the version digit 5 and the fourth with 8, 9, A or B, the
    // variant that goes with it.
    const std::regex uuidV5("[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const auto& [file, name] : cases) {
        const auto identity = identifyEdid(edidBytes(file));
        // Stops before an empty result is dereferenced, and names the fixture.
        ASSERT_TRUE(identity) << file;
        EXPECT_EQ(identity->name, name) << file;
        EXPECT_TRUE(std::regex_match(identity->id, uuidV5)) << file << ": " << identity->id;
    }
}

TEST(EdidTest, IdSeparatesSerialNumbersButNotTimings) {
    const auto left = identifyEdid(edidBytes("dell-a"));
    const auto right = identifyEdid(edidBytes("dell-b"));
    // The same unit with other timings. An id hashed from the whole block would change here, and
    // the monitor would lose its settings.
    const auto leftInAnotherMode = identifyEdid(edidBytes("dell-a-qhd"));
    ASSERT_TRUE(left && right && leftInAnotherMode);
    EXPECT_NE(left->id, right->id);
    EXPECT_EQ(left->id, leftInAnotherMode->id);
    // Persisted settings key on these: they must never change between versions.
    EXPECT_EQ(left->id, test::deskLeftId);
    EXPECT_EQ(right->id, test::deskRightId);
}

TEST(EdidTest, AnExtensionNameLeavesTheIdAlone) {
    // Persisted settings key on ids, so a name found in a newer way must not move them.
    auto withoutExtension = edidBytes("cta-name");
    // Keeps the base block of 128 bytes and drops the extension.
    withoutExtension.resize(128);
    // The fallback name proves that the extension was the source of the monitor's name; without
    // that, equal ids would show nothing.
    EXPECT_EQ(identifyEdid(withoutExtension)->name, "SAM 7133");
    EXPECT_EQ(identifyEdid(withoutExtension)->id, identifyEdid(edidBytes("cta-name"))->id);
}

TEST(EdidTest, ConnectorBoundIdsDifferPerConnectorAndStay) {
    const std::string identity = identifyEdid(edidBytes("twin"))->id;
    // The id depends on both inputs: changing either the connector or the identity changes it, and
    // repeating the call with the same pair gives the same id again.
    const std::string left = connectorBoundId(identity, "card0-DP-1");
    EXPECT_NE(left, identity);
    EXPECT_NE(left, connectorBoundId(identity, "card0-DP-2"));
    EXPECT_NE(left, connectorBoundId(identifyEdid(edidBytes("split-name"))->id, "card0-DP-1"));
    EXPECT_EQ(left, connectorBoundId(identity, "card0-DP-1"));
    EXPECT_TRUE(isUuidText(left));
}

TEST(EdidTest, RejectsDamagedBaseBlocks) {
    auto badHeader = edidBytes("dell-a");
    // Byte 0 rises from 0 to 1 and the last byte drops by 1, so the sum modulo 256 is unchanged
    // and only the header check can reject the block.
    badHeader[0] = 0x01;
    badHeader[127] = static_cast<std::uint8_t>(badHeader[127] - 1); // checksum still holds
    auto truncated = edidBytes("dell-a");
    // One byte short of a full base block.
    truncated.resize(127);

    EXPECT_FALSE(identifyEdid(edidBytes("corrupt")));
    EXPECT_FALSE(identifyEdid(badHeader));
    EXPECT_FALSE(identifyEdid(truncated));
    EXPECT_FALSE(identifyEdid({}));
}

std::vector<std::uint8_t> edidWith(const std::string& file,
                                   const std::function<void(std::vector<std::uint8_t>&)>& damage) {
    auto bytes = edidBytes(file);
    damage(bytes);
    return bytes;
}

TEST(EdidTest, ADamagedEdidIsNamedAndIdentifiedByWhatCanBeRead) {
    const std::string intactId = identifyEdid(edidBytes("dell-a"))->id;
    const std::string byConnector = identifyConnectedMonitor({}, "card0-DP-2").id;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> edid;
        std::string name;
        std::string id; // empty: neither the intact id nor the connector's
    };
    const Case cases[] = {
        // Broken outside the identifying fields: the id it has when intact, so its settings follow it.
        {"checksum", edidWith("dell-a", [](auto& e) { e[127] ^= 0x5A; }), "DELL U2723QE", intactId},
        {"timing", edidWith("dell-a", [](auto& e) { e[60] ^= 0x01; }), "DELL U2723QE", intactId},
        // The name descriptor's tag is hit: vendor and product name it.
        {"name tag", edidBytes("corrupt"), "GSM 5BBF", ""},
        // Cut before the name descriptor; the serial number still came through.
        {"truncated", edidWith("dell-a", [](auto& e) { e.resize(100); }), "DEL 4231", ""},
        // Only the header and half the vendor code: nothing to go by but the connector.
        {"cut at the vendor", edidWith("dell-a", [](auto& e) { e.resize(9); }), "DP-2", byConnector},
        {"header", edidWith("dell-a", [](auto& e) { e[0] = 0x01; }), "DP-2", byConnector},
        {"vendor garbled", edidWith("dell-a", [](auto& e) { e[8] = e[9] = 0; }), "DP-2", byConnector},
        {"all 0xFF", std::vector<std::uint8_t>(128, 0xFF), "DP-2", byConnector},
        {"empty", {}, "DP-2", byConnector},
    };
    for (const auto& c : cases) {
        const auto identity = identifyConnectedMonitor(c.edid, "card0-DP-2");
        EXPECT_TRUE(identity.damaged) << c.what;
        EXPECT_EQ(identity.name, c.name) << c.what;
        EXPECT_TRUE(isUuidText(identity.id)) << c.what;
        if (c.id.empty()) {
            EXPECT_NE(identity.id, intactId) << c.what;
            EXPECT_NE(identity.id, byConnector) << c.what;
            // Made of EDID fields: the same on any port.
            EXPECT_EQ(identity.id, identifyConnectedMonitor(c.edid, "card1-HDMI-A-3").id) << c.what;
        } else {
            EXPECT_EQ(identity.id, c.id) << c.what;
        }
    }
}

TEST(EdidTest, AnIntactEdidGivesItsUsualIdentityWhereverItIsConnected) {
    const auto identity = identifyConnectedMonitor(edidBytes("extended"), "card0-DP-2");
    EXPECT_FALSE(identity.damaged);
    EXPECT_EQ(identity.id, identifyEdid(edidBytes("extended"))->id);
    EXPECT_EQ(identity.name, "VG27AQ");
}

TEST(EdidTest, AMonitorWithoutAReadableEdidIsKnownByItsConnector) {
    const auto first = identifyConnectedMonitor({}, "card0-DP-2");
    EXPECT_EQ(first.name, "DP-2");
    EXPECT_EQ(identifyConnectedMonitor({}, "card0-DP-2").id, first.id);
    EXPECT_NE(identifyConnectedMonitor({}, "card0-DP-3").id, first.id);
    EXPECT_NE(identifyConnectedMonitor({}, "card1-DP-2").id, first.id);
    // Stored settings key on it: it must not change between versions.
    EXPECT_EQ(first.id, "8A34811C-9F3B-5174-A9DF-5055F7A8A5A3"); // UUIDv5 of "connector/card0-DP-2"
}

TEST(EdidTest, ReadsOnlyTheBaseBlock) {
    auto damagedExtension = edidBytes("extended");
    ASSERT_EQ(damagedExtension.size(), 256u);
    // Byte 200 lies in the second block, which covers 128 to 255. Inverting it breaks that block's
    // checksum, yet the EDID must still be accepted with the same id.
    damagedExtension[200] ^= 0xFF;
    const auto identity = identifyEdid(damagedExtension);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->id, identifyEdid(edidBytes("extended"))->id);
}

} // namespace
} // namespace lightwren

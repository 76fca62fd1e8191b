// The banner's messages: shown by kind, with counts in their singular and plural.

#include "studio/studio_message.h"

#include <gtest/gtest.h>

namespace lightwren {
namespace {

using Kind = StudioMessage::Kind;

// Checks banner messages through one parameterised test: a message goes in, and its English
// sentence and its notice flag are compared with what the case expects. The cases listed at the
// end feed the single test body, and their name field becomes the suffix of the test's name.
// Sentences are compared whole, so a changed word or full stop fails a case.
struct MessageCase {
    const char* name;
    StudioMessage message;
    const char* text;
    bool notice;
};

// GoogleTest finds this printer by the namespace of its argument, so it has to stay beside the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const MessageCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageText : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageText, ReadsAsTheUserSeesItAndOnlyARestoreIsANotice) {
    EXPECT_EQ(messageText(GetParam().message), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(isNotice(GetParam().message), GetParam().notice);
}

// Case names must be unique and made of letters and digits, because the last argument turns them
// into test names. Counts 1 and 2 cover the singular and the plural.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageText,
    testing::Values(
        MessageCase{"OneMonitorRestored",
                    {Kind::RestoredAfterStop, {}, {}, 1},
                    "Restored the brightness of 1 monitor after an unexpected stop.",
                    true},
        MessageCase{"TwoMonitorsRestored",
                    {Kind::RestoredAfterStop, {}, {}, 2},
                    "Restored the brightness of 2 monitors after an unexpected stop.",
                    true},
        MessageCase{"RestoreFailed",
                    {Kind::RestoreFailed, {"Left disconnected", "Right"}, {}},
                    "Could not restore: Left disconnected, Right.",
                    false},
        MessageCase{"ExportFailed",
                    {Kind::ExportFailed, {"/tmp/x.json"}, "/tmp/x.json: Permission denied"},
                    "Could not export: /tmp/x.json: Permission denied",
                    false},
        MessageCase{
            "PreferencesUnsaved",
            {Kind::PreferencesUnsaved, {"/home/u/.config/lightwren.ini"}, {}},
            "Could not save your preferences to /home/u/.config/lightwren.ini. The change lasts until "
            "Lightwren quits.",
            false},
        MessageCase{"JournalNotice",
                    {Kind::JournalNotice, {}, "Ignored a damaged entry."},
                    "Ignored a damaged entry.",
                    false},
        MessageCase{"CameraAccessOff",
                    {Kind::CameraAccessOff, {}, {}},
                    "Camera access is off. Add your user to the video group, then log in again.",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lightwren

// The message panel's rules: faults hold against notes, the newest message wins otherwise,
// and a note older than an ending fault does not come back.
#include "app/device_news.h"
#include "app/message_panel.h"

#include <gtest/gtest.h>

namespace {

TEST(MessagePanel, EmptyAtFirst) {
    MessagePanel panel;
    EXPECT_TRUE(panel.text().isEmpty());
}

TEST(MessagePanel, NewestNoteWins) {
    MessagePanel panel;
    panel.note(" first");
    panel.note(" second");
    EXPECT_EQ(panel.text(), " second");
}

TEST(MessagePanel, NoteNeverReplacesFault) {
    MessagePanel panel;
    panel.raise(MessagePanel::DeviceFault, " Device lost: card");
    // The note comes after the fault and still must not show: here the kind of message decides,
    // not its age.
    panel.note(" a hint");
    EXPECT_EQ(panel.text(), " Device lost: card");
}

TEST(MessagePanel, NewerFaultWinsAndOlderReturnsWhenItEnds) {
    MessagePanel panel;
    panel.raise(MessagePanel::DeviceFault, " Device lost: card");
    panel.raise(MessagePanel::RecordingFault, " REC: write failed");
    EXPECT_EQ(panel.text(), " REC: write failed");
    // Ending the newer fault uncovers the older one, so the panel has to keep each raised fault
    // until it is cleared, not just the text on show.
    panel.clear(MessagePanel::RecordingFault);
    EXPECT_EQ(panel.text(), " Device lost: card");
    EXPECT_TRUE(panel.faulty(MessagePanel::DeviceFault));
    EXPECT_FALSE(panel.faulty(MessagePanel::RecordingFault));
}

TEST(MessagePanel, NoteDuringFaultShowsAfterItEndsButOlderNoteDoesNot) {
    MessagePanel panel;
    // This note is older than the fault, so it must be gone once the fault ends; the panel falls
    // back to empty.
    panel.note(" stale hint");
    panel.raise(MessagePanel::RecordingFault, " REC: write failed");
    panel.clear(MessagePanel::RecordingFault);
    EXPECT_TRUE(panel.text().isEmpty());

    // The same fault is raised again on the same panel, which also shows that a cleared fault can
    // return.
    panel.raise(MessagePanel::RecordingFault, " REC: write failed");
    // Given while the fault holds, this note stays hidden at first and appears when the fault is
    // cleared.
    panel.note(" REC: 3 periods missing");
    panel.clear(MessagePanel::RecordingFault);
    EXPECT_EQ(panel.text(), " REC: 3 periods missing");
}

TEST(MessagePanel, StartClearsEveryFault) {
    MessagePanel panel;
    panel.raise(MessagePanel::DeviceFault, " Device lost: card");
    // Two different faults are up, so clearing just the one on show would leave the other's text
    // behind.
    panel.raise(MessagePanel::ConfigFault, " config.ini could not be read: defaults in use");
    panel.clearFaults();
    EXPECT_TRUE(panel.text().isEmpty());
}

TEST(MessagePanel, OutOfRangeFaultIsIgnored) {
    MessagePanel panel;
    // FaultCount and -1 lie just outside the valid faults, one at each end; raising, clearing or
    // asking about such a value must change nothing and report no fault.
    panel.raise(MessagePanel::FaultCount, " nothing");
    panel.raise(MessagePanel::Fault(-1), " nothing");
    panel.clear(MessagePanel::FaultCount);
    EXPECT_TRUE(panel.text().isEmpty());
    EXPECT_FALSE(panel.faulty(MessagePanel::FaultCount));
}

// The engine's news in the panel's words; nothing while the devices run as they should.
TEST(DeviceNews, EachKindInWords) {
    struct Case {
        Io_news news;
        const char* text;
    };
    // The number is milliseconds for late and behind, but a percentage for rate. Waiting leaves
    // its 300 out of the text, and behind leaves out the device name. Running and the unknown kind
    // 99 both give an empty text.
    const Case cases[] = {
        {{IO_NEWS_WAITING, 300, "pulse"}, " Waiting for pulse ..."},
        {{IO_NEWS_LATE, 412, "Vantor motor simulator"}, " Vantor motor simulator is late: 412 ms"},
        {{IO_NEWS_BEHIND, 1250, "Vantor motor simulator"}, " The computer is too busy: 1250 ms behind"},
        {{IO_NEWS_RATE, 50, "pipewire"}, " pipewire delivers 50 % of its periods"},
        {{IO_NEWS_RUNNING, 0, ""}, ""},
        {{99, 5, "card"}, ""},
    };
    // The expected text is added to a failure's output to tell which row failed, though the last
    // two rows both have an empty one.
    for (const Case& c : cases)
        EXPECT_EQ(device_news_text(c.news), QString(c.text)) << c.text;
}

} // namespace

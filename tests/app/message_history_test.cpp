// The run's message history: newest first, each with the time it came, empty texts left out,
// the oldest dropped beyond its capacity.
#include "app/message_history.h"

#include <gtest/gtest.h>

namespace {

// A fixed start time keeps the expected clock texts independent of when the test runs; later
// messages are given as seconds after it.
const QDateTime NINE(QDate(2026, 3, 2), QTime(9, 0, 0));

TEST(MessageHistory, NewestFirstWithTimes) {
    MessageHistory history;
    history.add(" Choose the devices and press Start", NINE);
    history.add(" Vantor opening failed: period below 50 ms", NINE.addSecs(65));
    history.add(" Auto-tune: the model has not learnt yet", NINE.addSecs(3600 + 2));
    // The offsets show up as clock times: 65 s after nine is 09:01:05, and 3602 s is 10:00:02. The
    // order is the reverse of the adding.
    EXPECT_EQ(history.lines(), QStringList({"10:00:02  Auto-tune: the model has not learnt yet",
                                            "09:01:05  Vantor opening failed: period below 50 ms",
                                            "09:00:00  Choose the devices and press Start"}));
    // ASSERT ends the test here on a wrong size, since front() and back() on an empty container
    // would be undefined.
    ASSERT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.entries().front().at, NINE.addSecs(3602));
    EXPECT_EQ(history.entries().back().text, " Choose the devices and press Start");
}

TEST(MessageHistory, EmptyTextsAreNoMessages) {
    MessageHistory history;
    history.add("", NINE);
    // Blanks alone count as empty too, so a check for zero length would not be enough.
    history.add("   ", NINE);
    EXPECT_TRUE(history.entries().empty());
    EXPECT_TRUE(history.lines().isEmpty());
}

TEST(MessageHistory, RepeatedMessagesAreEachKept) {
    MessageHistory history;
    history.add(" REC: write failed", NINE);
    history.add(" REC: write failed", NINE.addSecs(1));
    EXPECT_EQ(history.lines(),
              QStringList({"09:00:01  REC: write failed", "09:00:00  REC: write failed"}));
}

TEST(MessageHistory, OldestDroppedBeyondCapacity) {
    MessageHistory history;
    // Adds messages 0 to CAPACITY + 4, five too many, so 0 to 4 drop out and message 5 is the
    // oldest left.
    for (int i = 0; i < MessageHistory::CAPACITY + 5; ++i)
        history.add(QString(" message %1").arg(i), NINE.addSecs(i));
    ASSERT_EQ(history.entries().size(), size_t(MessageHistory::CAPACITY));
    EXPECT_EQ(history.entries().front().text, QString(" message %1").arg(MessageHistory::CAPACITY + 4));
    EXPECT_EQ(history.entries().back().text, " message 5");
}

} // namespace

// The measured step: the record starts at a change of w of 0.5 rev/s or more, keeps the speed
// of every period from there, starts anew at a new period, and scales to the predicted step.
#include "control/step_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr double T = 0.07;

void feed(Step_record& record, const std::vector<std::pair<double, double>>& periods) {
    for (const auto& [w, y] : periods)
        step_record_push(&record, w, y, T);
}

TEST(StepRecord, NothingBeforeAStep) {
    Step_record record;
    feed(record, {{25, 24.8}, {25, 25.1}, {25.4, 25.0}}); // 0.4: no step
    EXPECT_FALSE(record.valid);
    double out[4];
    EXPECT_EQ(step_record_scaled(record, 10.0, out, 4), 0);
}

// From 17 to 33 rev/s (a pulser's pk-pk 17 around 25): the speed of each period from the
// change on, scaled to a 10 rev/s step from rest: 10 (y - y0) / 16.
TEST(StepRecord, KeepsThePeriodsAfterTheLastChange) {
    Step_record record;
    feed(record, {{17, 17.0}, {17, 17.1}, {33, 17.0}, {33, 21.0}, {33, 29.0}, {33, 34.6}, {33, 33.0}});
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.w_from, 17.0);
    EXPECT_EQ(record.w_to, 33.0);
    EXPECT_EQ(record.y, (std::vector<double>{17.0, 21.0, 29.0, 34.6, 33.0}));
    double out[8];
    ASSERT_EQ(step_record_scaled(record, 10.0, out, 8), 5);
    const double expected[5] = {0.0, 2.5, 7.5, 11.0, 10.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
    EXPECT_EQ(step_record_scaled(record, 10.0, out, 2), 2); // no more than asked for
    // the way back down, 33 to 17, also scales to a rise: 10 (y - 33) / -16
    feed(record, {{17, 33.0}, {17, 29.0}});
    ASSERT_EQ(step_record_scaled(record, 10.0, out, 8), 2);
    EXPECT_NEAR(out[1], 2.5, 1e-12);
    EXPECT_EQ(record.previous_periods, 5) << "the step up lasted five periods";
}

// How long the step before lasted: none before the first step, nor after a clear.
TEST(StepRecord, SaysHowLongTheStepBeforeLasted) {
    Step_record record;
    feed(record, {{10, 10}, {20, 10}});
    EXPECT_EQ(record.previous_periods, 0);
    feed(record, {{20, 14}, {20, 18}, {10, 19}});
    EXPECT_EQ(record.previous_periods, 3);
    feed(record, {{10.3, 15}, {20, 12}});
    EXPECT_EQ(record.previous_periods, 2) << "a nudge is part of the step";
    step_record_clear(&record);
    EXPECT_EQ(record.previous_periods, 0);
}

TEST(StepRecord, SmallNudgesDoNotRestartIt) {
    Step_record record;
    feed(record, {{10, 10}, {20, 10}, {20, 15}, {20.3, 19}, {20.6, 20}});
    EXPECT_EQ(record.y.size(), 4u);
    EXPECT_EQ(record.w_to, 20.0);
}

TEST(StepRecord, ANewPeriodOrAClearForgetsIt) {
    Step_record record;
    feed(record, {{10, 10}, {20, 10}, {20, 15}});
    step_record_push(&record, 20, 16, 0.1);
    EXPECT_FALSE(record.valid);
    EXPECT_TRUE(record.y.empty());
    feed(record, {{10, 10}});
    EXPECT_FALSE(record.valid); // the first period at 0.07 s only primes it
    feed(record, {{20, 10}});
    EXPECT_TRUE(record.valid);
    step_record_clear(&record);
    EXPECT_FALSE(record.valid);
    feed(record, {{40, 10}});
    EXPECT_FALSE(record.valid);
}

TEST(StepRecord, KeepsAtMostItsCapacity) {
    Step_record record;
    feed(record, {{10, 10}, {20, 10}});
    for (int i = 0; i < STEP_RECORD_MAX + 10; ++i)
        step_record_push(&record, 20, 20, T);
    EXPECT_EQ(record.y.size(), size_t(STEP_RECORD_MAX));
}

} // namespace

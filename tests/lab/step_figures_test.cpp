// A run's step and disturbance figures against hand-worked numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/step_figures.h"

namespace {

std::vector<Period_record> trace() {
    std::vector<Period_record> p;
    const auto add = [&p](bool manual, double w, std::vector<double> ys) {
        for (double y : ys)
            p.push_back({w, y, 0.0, manual, false});
    };
    add(true, 0, {0, 0});                               // manual: no step
    add(false, 10, {0, 2, 5, 8, 10, 11, 10.4, 10, 10, 10}); // periods 2..11
    add(false, 4, {9, 6, 4, 3.9, 4.0});                 // periods 12..16, a step down
    add(false, 8, {4, 5});                              // 17..18, cut short by manual operation
    add(true, 8, {5});
    p[3].limited = p[4].limited = true;
    return p;
}

TEST(StepFigures, HandWorkedSteps) {
    const std::vector<Step_figures> s = step_figures(trace(), 0.1);
    ASSERT_EQ(s.size(), 3u);

    // up 10 from rest: |e| = 10 8 5 2 0 1 0.4 0 0 0
    EXPECT_EQ(s[0].first, 2);
    EXPECT_EQ(s[0].end, 12);
    EXPECT_DOUBLE_EQ(s[0].size, 10.0);
    EXPECT_NEAR(s[0].iae, 2.64, 1e-12);
    EXPECT_NEAR(s[0].ise, 19.416, 1e-12);
    EXPECT_NEAR(s[0].overshoot_percent, 10.0, 1e-12);
    // 10 % crossed halfway from y = 0 to 2 (period 0.5), 90 % halfway from 8 to 10 (3.5)
    EXPECT_NEAR(s[0].rise_time, 0.3, 1e-12);
    EXPECT_NEAR(s[0].settling_time, 0.6, 1e-12); // 11 is the last outside 10 +- 0.5
    // 10 periods: the last 5 count, 11 10.4 10 10 10
    EXPECT_NEAR(s[0].steady_state_error, 10.0 - 10.28, 1e-12);
    EXPECT_EQ(s[0].saturated, 2);

    // down 6 from the last speed, 10: |e| = 5 2 0 0.1 0
    EXPECT_DOUBLE_EQ(s[1].size, -6.0);
    EXPECT_NEAR(s[1].iae, 0.71, 1e-12);
    EXPECT_NEAR(s[1].ise, 2.901, 1e-12);
    EXPECT_NEAR(s[1].overshoot_percent, 100 * 0.1 / 6, 1e-12);
    // way made: (before) 0, 1/6, 2/3, 1: 10 % at period -1 + 0.1 / (1/6) = -0.4,
    // 90 % at 1 + (0.9 - 2/3) / (1/3) = 1.7; whole periods would say 0.2
    EXPECT_NEAR(s[1].rise_time, 0.21, 1e-12);
    EXPECT_NEAR(s[1].settling_time, 0.2, 1e-12);
    EXPECT_EQ(s[1].saturated, 0);

    // up 4, never at 90 % and still outside the band when manual operation cuts it
    EXPECT_EQ(s[2].end, 19);
    EXPECT_DOUBLE_EQ(s[2].size, 4.0);
    EXPECT_TRUE(std::isnan(s[2].rise_time));
    EXPECT_TRUE(std::isnan(s[2].settling_time));
    EXPECT_NEAR(s[2].steady_state_error, 8 - 4.5, 1e-12); // both periods, shorter than 5
}

// w = 10 held while a load comes on (period 3) and goes off (9); then w = 12 with another load
// at once, which belongs to the step; a load change in manual operation is no disturbance.
std::vector<Period_record> loaded_trace() {
    std::vector<Period_record> p;
    const auto add = [&p](bool manual, double w, double load, std::vector<double> ys) {
        for (double y : ys)
            p.push_back({w, y, 0.0, manual, false, load});
    };
    add(false, 10, 0.0, {10, 10, 10});
    add(false, 10, 0.5, {9, 7, 8, 9.6, 10.2, 10});
    add(false, 10, 0.0, {11, 10.3, 10});
    add(false, 12, 0.2, {12});
    add(true, 12, 0.2, {12});
    add(true, 12, 0.0, {12});
    return p;
}

TEST(StepFigures, ALoadEndsTheStepAndIsMeasuredOnItsOwn) {
    const std::vector<Period_record> p = loaded_trace();
    const std::vector<Step_figures> steps = step_figures(p, 0.1);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].end, 3); // the load's deviation is not the step's
    EXPECT_NEAR(steps[0].overshoot_percent, 0.0, 1e-12);
    EXPECT_EQ(steps[1].first, 12);
    EXPECT_DOUBLE_EQ(steps[1].size, 2.0);

    const std::vector<Disturbance_figures> d = disturbance_figures(p, 0.1);
    ASSERT_EQ(d.size(), 2u);
    // on: |e| = 1 3 2 0.4 0.2 0; band 5 % of 10 = 0.5, left for good after period 5
    EXPECT_EQ(d[0].first, 3);
    EXPECT_EQ(d[0].end, 9);
    EXPECT_DOUBLE_EQ(d[0].w, 10.0);
    EXPECT_DOUBLE_EQ(d[0].load_before, 0.0);
    EXPECT_DOUBLE_EQ(d[0].load, 0.5);
    EXPECT_DOUBLE_EQ(d[0].peak_deviation, -3.0);
    EXPECT_EQ(d[0].peak, 4);
    EXPECT_NEAR(d[0].iae, 0.66, 1e-12);
    EXPECT_NEAR(d[0].recovery_time, 0.3, 1e-12);
    // off: |e| = 1 0.3 0, cut by the set-point change at period 12
    EXPECT_EQ(d[1].first, 9);
    EXPECT_EQ(d[1].end, 12);
    EXPECT_DOUBLE_EQ(d[1].peak_deviation, 1.0);
    EXPECT_EQ(d[1].peak, 9);
    EXPECT_NEAR(d[1].iae, 0.13, 1e-12);
    EXPECT_NEAR(d[1].recovery_time, 0.1, 1e-12);
}

TEST(StepFigures, ADisturbanceThatEndsOutsideItsBandHasNoRecovery) {
    std::vector<Period_record> p{{20, 20, 0, false, false, 0.0}};
    for (double y : {18.0, 17.0, 18.5})
        p.push_back({20, y, 0, false, false, 1.0});
    const std::vector<Disturbance_figures> d = disturbance_figures(p, 0.05);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(std::isnan(d[0].recovery_time));
    EXPECT_DOUBLE_EQ(d[0].peak_deviation, -3.0);
    EXPECT_NEAR(d[0].iae, (2 + 3 + 1.5) * 0.05, 1e-12);
}

TEST(StepFigures, AStepOfSizeZeroHasNoRelativeFigures) {
    // automatic from the first period at the speed it already has
    const std::vector<Period_record> p{{0, 0, 0, false, false}, {0, 0.5, 0, false, false}};
    const std::vector<Step_figures> s = step_figures(p, 0.05);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].size, 0.0);
    EXPECT_TRUE(std::isnan(s[0].overshoot_percent));
    EXPECT_TRUE(std::isnan(s[0].rise_time));
    EXPECT_TRUE(std::isnan(s[0].settling_time));
    EXPECT_NEAR(s[0].iae, 0.025, 1e-12);
}

// A caller's own stretch and start: the step down to 4 (periods 12..16) as if it had begun at a
// set-point of 11, size -7. |e| = 5 2 0 0.1 0; the band is 5 % of 7 = 0.35; way made 2/7, 5/7, 1
// (10 % at -1 + 0.1 / (2/7) = -0.65, 90 % at 1 + (0.9 - 5/7) / (2/7) = 1.65).
TEST(StepFigures, AStepFromAGivenStart) {
    const Step_figures s = step_figures_from(trace(), 12, 17, 11.0, 0.1);
    EXPECT_EQ(s.first, 12);
    EXPECT_EQ(s.end, 17);
    EXPECT_DOUBLE_EQ(s.size, -7.0);
    EXPECT_NEAR(s.iae, 0.71, 1e-12);
    EXPECT_NEAR(s.overshoot_percent, 100 * 0.1 / 7, 1e-12);
    EXPECT_NEAR(s.rise_time, 0.23, 1e-12);
    EXPECT_NEAR(s.settling_time, 0.2, 1e-12);
}

// The load coming on in loaded_trace (periods 3..8, |e| = 1 3 2 0.4 0.2 0) with bands of
// one's own: recovered after the last period outside.
TEST(StepFigures, ADisturbanceWithinAGivenBand) {
    struct Case {
        double band, recovery;
    };
    for (const Case c : {Case{0.3, 0.4}, Case{1.0, 0.3}, Case{2.5, 0.2}, Case{5.0, 0.0}}) {
        const Disturbance_figures d = disturbance_figures_within(loaded_trace(), 3, 9, c.band, 0.1);
        EXPECT_NEAR(d.recovery_time, c.recovery, 1e-12) << "band " << c.band;
        EXPECT_DOUBLE_EQ(d.peak_deviation, -3.0);
    }
}

TEST(StepFigures, SwingIsTheRangeOfTheSpeed) {
    EXPECT_DOUBLE_EQ(swing(trace(), 2, 12), 11.0);  // 0 up to 11
    EXPECT_NEAR(swing(trace(), 8, 12), 0.4, 1e-12); // 10.4 down to 10
    EXPECT_DOUBLE_EQ(swing(trace(), 10, 12), 0.0);
}

TEST(StepFigures, NoPeriodsNoSteps) {
    EXPECT_TRUE(step_figures({}, 0.07).empty());
    EXPECT_TRUE(step_figures({{5, 1, 0.3, true, false}}, 0.07).empty());
}

} // namespace

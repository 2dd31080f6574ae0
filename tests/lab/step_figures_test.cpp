// A run's step figures against hand-worked numbers.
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
    EXPECT_NEAR(s[0].rise_time, 0.3, 1e-12);     // 10 % at y = 2, 90 % at y = 10
    EXPECT_NEAR(s[0].settling_time, 0.6, 1e-12); // 11 is the last outside 10 +- 0.5
    EXPECT_NEAR(s[0].steady_state_error, 0.0, 1e-12);
    EXPECT_EQ(s[0].saturated, 2);

    // down 6 from the last speed, 10: |e| = 5 2 0 0.1 0
    EXPECT_DOUBLE_EQ(s[1].size, -6.0);
    EXPECT_NEAR(s[1].iae, 0.71, 1e-12);
    EXPECT_NEAR(s[1].ise, 2.901, 1e-12);
    EXPECT_NEAR(s[1].overshoot_percent, 100 * 0.1 / 6, 1e-12);
    EXPECT_NEAR(s[1].rise_time, 0.2, 1e-12);
    EXPECT_NEAR(s[1].settling_time, 0.2, 1e-12);
    EXPECT_EQ(s[1].saturated, 0);

    // up 4, never at 90 % and still outside the band when manual operation cuts it
    EXPECT_EQ(s[2].end, 19);
    EXPECT_DOUBLE_EQ(s[2].size, 4.0);
    EXPECT_TRUE(std::isnan(s[2].rise_time));
    EXPECT_TRUE(std::isnan(s[2].settling_time));
    EXPECT_NEAR(s[2].steady_state_error, 3.0, 1e-12);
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

TEST(StepFigures, NoPeriodsNoSteps) {
    EXPECT_TRUE(step_figures({}, 0.07).empty());
    EXPECT_TRUE(step_figures({{5, 1, 0.3, true, false}}, 0.07).empty());
}

} // namespace

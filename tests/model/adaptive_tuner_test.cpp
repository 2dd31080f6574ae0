// The tuner beside the loop: what it hands over, when, and that the worker thread hands over
// the same constants as a search run at once.
#include "control/adaptive_tuner.h"
#include "control/critical_gain.h"
#include "control/tuning.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr double WORKED[6] = {0.0, 0.05, 0.02, -1.2, 0.35, 0.0};
constexpr double T = 0.07;
constexpr int PERIODS_PER_SEARCH = 14; // 1 s of 70 ms periods

Pid_law designed() {
    return {T, 0.022, 0.6, 0.025, 1.0, 1.0, 0.1, false};
}

struct Critical {
    double K, period;
};

Critical critical_of(const double model[6]) {
    Crit_point p{};
    critical_point(model, T, &p);
    return {p.K, p.period};
}

Tuning_result direct_search() {
    const Critical c = critical_of(WORKED);
    Tuning_result r{};
    EXPECT_EQ(tuning_optimise(WORKED, c.K, c.period, designed(), &r), 0);
    return r;
}

void offer(const Pid_law& law) {
    const Critical c = critical_of(WORKED);
    tuner_offer(WORKED, c.K, c.period, law);
}

class Tuner : public testing::Test {
  protected:
    void TearDown() override { tuner_stop(); }
};

TEST_F(Tuner, InlineSearchHandsOverTheOptimiserConstantsOnce) {
    tuner_start(true);
    offer(designed());
    Pid_law next{};
    ASSERT_TRUE(tuner_take(designed(), &next));
    const Tuning_result r = direct_search();
    EXPECT_EQ(next.k, r.k);
    EXPECT_EQ(next.Ti, r.Ti);
    EXPECT_EQ(next.Td, r.Td);
    EXPECT_EQ(next.Tt, r.Tt);
    EXPECT_EQ(next.N, 1.0) << "the rest of the law stays";
    EXPECT_EQ(next.T, T);
    EXPECT_FALSE(tuner_take(designed(), &next)) << "a result is taken once";
}

// Once a second, and only constants that moved by more than the margin.
TEST_F(Tuner, SearchesOnceASecondAndKeepsConstantsWithinTheMargin) {
    tuner_start(true);
    offer(designed());
    Pid_law found{};
    ASSERT_TRUE(tuner_take(designed(), &found));
    for (int period = 1; period < PERIODS_PER_SEARCH; ++period) {
        offer(designed());
        Pid_law next{};
        EXPECT_FALSE(tuner_take(designed(), &next)) << "period " << period;
    }
    offer(designed());
    Pid_law near = found;
    near.k *= 1.0 + 0.5 * TUNER_MARGIN;
    Pid_law next{};
    EXPECT_FALSE(tuner_take(near, &next)) << "within the margin: nothing handed over";
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(designed());
    Pid_law far = found;
    far.Td *= 1.0 + 2 * TUNER_MARGIN;
    EXPECT_TRUE(tuner_take(far, &next));
    EXPECT_EQ(next.Td, found.Td);
}

TEST_F(Tuner, NothingWithoutStartOrCriticalPointOrPlace) {
    offer(designed());
    Pid_law next{};
    EXPECT_FALSE(tuner_take(designed(), &next)) << "not started";
    tuner_start(true);
    tuner_offer(WORKED, 0.0, 0.0, designed()); // no critical point: the search finds nothing
    EXPECT_FALSE(tuner_take(designed(), &next));
    tuner_offer(nullptr, 1.0, 1.0, designed());
    EXPECT_FALSE(tuner_take(designed(), &next));
    EXPECT_FALSE(tuner_take(designed(), nullptr));
    tuner_stop();
    tuner_stop(); // twice is harmless
}

// The worker finds what the inline search finds; the input side never waits for it.
TEST_F(Tuner, WorkerThreadHandsOverTheSameConstants) {
    tuner_start(false);
    offer(designed());
    Pid_law next{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!tuner_take(designed(), &next) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Tuning_result r = direct_search();
    EXPECT_EQ(next.k, r.k);
    EXPECT_EQ(next.Tt, r.Tt);
    // A search in flight when the tuner stops is finished, not torn.
    offer(designed());
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(designed());
    tuner_stop();
}

} // namespace

// Tuning from the model: the predicted loop against a hand run of the law, and the optimiser
// against a brute-force grid on the same model.
#include "control/critical_gain.h"
#include "control/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr double T = 0.07;

Pid_law law_of(double k, double Ti, double Td, double Tt) {
    return {T, k, Ti, Td, 1.0, 1.0, Tt, false};
}

// y(k) = 0.5 y(k-1) + 2 u(k-1) under k = 0.1, Ti = 0.7 (no derivative), Tt = 1, step 10:
//   y0 = 0;      u0 = 0.1 * 10 + 0 = 1.0 (v 1.0),        I = 0.1 * 0.07 * 10 / 0.7 = 0.1
//   y1 = 2;      u1 = 0.1 * 8 + 0.1 = 0.9,               I = 0.1 + 0.01 * 8 = 0.18
//   y2 = 1 + 1.8 = 2.8; u2 = 0.1 * 7.2 + 0.18 = 0.9,    I = 0.18 + 0.01 * 7.2 = 0.252
TEST(TuningPredict, FollowsTheLawByHand) {
    const double model[6] = {2, 0, 0, -0.5, 0, 0};
    double y[3], u[3];
    ASSERT_EQ(tuning_predict(model, law_of(0.1, 0.7, 0.0, 1.0), 10.0, 3, y, u), 0);
    EXPECT_DOUBLE_EQ(y[0], 0.0);
    EXPECT_DOUBLE_EQ(u[0], 1.0);
    EXPECT_DOUBLE_EQ(y[1], 2.0);
    EXPECT_NEAR(u[1], 0.9, 1e-15);
    EXPECT_NEAR(y[2], 2.8, 1e-15);
    EXPECT_NEAR(u[2], 0.9, 1e-15);
}

// The output limit and the back-calculation: with k = 1 the first output is clamped to 1.
//   v0 = 1 * 10 = 10, u0 = 1, I = 1 * 0.07 * 10 / 0.7 + 1 * 0.07 * (1 - 10) / 0.07 = 1 - 9 = -8
//   y1 = 2, v1 = 8 - 8 = 0, u1 = 0
TEST(TuningPredict, ClampsAndTracksBack) {
    const double model[6] = {2, 0, 0, -0.5, 0, 0};
    double y[2], u[2];
    ASSERT_EQ(tuning_predict(model, law_of(1.0, 0.7, 0.0, 0.07), 10.0, 2, y, u), 0);
    EXPECT_DOUBLE_EQ(u[0], 1.0);
    EXPECT_DOUBLE_EQ(y[1], 2.0);
    EXPECT_NEAR(u[1], 0.0, 1e-12);
}

// A step that saturates, from the loop settled at a set-point beyond reach. Model y(k) = 0.5
// y(k-1) + 0.5 u(k-1): static gain 1, top speed 1 at full drive. Law k = 0.5, Ti = 0.7, no D,
// T = 0.07, set-point 2: the drive stays at 1, the speed at 1 (e = ep = 1), and the integral
// winds up until the back-calculation balances it: k T e / Ti + k T (u - v) / Tt = 0, v = 1 +
// Tt / 0.7, I = v - k ep = 0.5 + Tt / 0.7. Then the set-point falls to 0.5 (e = -0.5):
//   fast anti-windup, Tt = 0.35: I = 1, v0 = -0.25 + 1 = 0.75, off the limit at once;
//     y1 = 0.5 + 0.375 = 0.875.
//   slow, Tt = 3.5: I = 5.5, x = v - 1 starts at 4.25 and, the speed held at 1 while u = 1,
//     goes x' = x - 0.025 - 0.01 x = 0.99 x - 0.025: x_k = 6.75 0.99^k - 2.5, positive up to
//     k = 98 (0.021) and negative from k = 99 (-0.004): 99 periods at full duty.
TEST(TuningPredict, ASaturatingStepWithItsAntiWindup) {
    const double model[6] = {0.5, 0, 0, -0.5, 0, 0};
    const int n = 3000; // the wind-up settles within 1e-12
    std::vector<double> y(n), u(n);
    ASSERT_EQ(tuning_predict_step(model, law_of(0.5, 0.7, 0.0, 0.35), 2.0, 0.5, n, y.data(),
                                  u.data()),
              0);
    EXPECT_NEAR(y[0], 1.0, 1e-12);
    EXPECT_NEAR(u[0], 0.75, 1e-9);
    EXPECT_NEAR(y[1], 0.875, 1e-9);

    ASSERT_EQ(tuning_predict_step(model, law_of(0.5, 0.7, 0.0, 3.5), 2.0, 0.5, n, y.data(),
                                  u.data()),
              0);
    int at_limit = 0;
    while (at_limit < n && u[at_limit] == 1.0) {
        EXPECT_NEAR(y[at_limit], 1.0, 1e-12);
        ++at_limit;
    }
    EXPECT_EQ(at_limit, 99);
    EXPECT_LT(u[99], 1.0);
}

// A step from a set-point within reach starts in its steady state: a step to the same set-point
// leaves the speed where it is (the law's memory holding the drive 0.6 / gain 1 = 0.6 with
// beta = 1). A model without a positive static gain has no steady state to start from.
TEST(TuningPredict, StartsSettledAtTheSetPointBefore) {
    const double model[6] = {0.5, 0, 0, -0.5, 0, 0};
    double y[50], u[50];
    ASSERT_EQ(tuning_predict_step(model, law_of(0.5, 0.7, 0.0, 0.35), 0.6, 0.6, 50, y, u), 0);
    for (int i = 0; i < 50; ++i) {
        EXPECT_NEAR(y[i], 0.6, 1e-12) << i;
        EXPECT_NEAR(u[i], 0.6, 1e-12) << i;
    }
    const double falling[6] = {-0.5, 0, 0, -0.5, 0, 0};
    EXPECT_EQ(tuning_predict_step(falling, law_of(0.5, 0.7, 0.0, 0.35), 0.6, 1.0, 50, y, u), 2);
    EXPECT_EQ(tuning_predict_step(falling, law_of(0.5, 0.7, 0.0, 0.35), 0.0, 1.0, 50, y, u), 0);
}

TEST(TuningPredict, BadArguments) {
    const double model[6] = {2, 0, 0, -0.5, 0, 0};
    double y[1];
    EXPECT_EQ(tuning_predict(nullptr, law_of(1, 1, 0, 1), 10, 1, y, nullptr), 1);
    EXPECT_EQ(tuning_predict(model, law_of(1, 1, 0, 1), 10, 1, nullptr, nullptr), 1);
    EXPECT_EQ(tuning_predict(model, law_of(1, 1, 0, 1), 10, -1, y, nullptr), 1);
    EXPECT_EQ(tuning_predict(model, law_of(1, 1, 0, 1), 10, 0, y, nullptr), 0);
}

// A proportional gain alone on y(k) = 0.5 y(k-1) + 2 u(k-1): S = 1 / (1 + 2k z^-1 / (1 - 0.5 z^-1))
// is largest at z = -1: |1.5 / (1.5 - 2k)|; with k = 0.25: 1.5.
TEST(TuningSensitivity, ProportionalGainOnAFirstOrderLag) {
    const double model[6] = {2, 0, 0, -0.5, 0, 0};
    EXPECT_NEAR(tuning_max_sensitivity(model, law_of(0.25, 0.0, 0.0, 1.0)), 1.5, 1e-4);
}

// Proportional gain on y(k) = 0.5 y(k-1) + 2 u(k-1): the loop's pole is 0.5 - 2k, outside the
// circle for k = 1 (-1.5) although |S| on the circle stays small (at most 3): unstable, so no
// finite peak.
TEST(TuningSensitivity, InfiniteForAnUnstableLoop) {
    const double lag[6] = {2, 0, 0, -0.5, 0, 0};
    EXPECT_EQ(tuning_max_sensitivity(lag, law_of(1.0, 0.0, 0.0, 1.0)),
              std::numeric_limits<double>::infinity());
    // The worked model's critical gain is 8.40218: just above it the loop grows.
    const double worked[6] = {0, 0.05, 0.02, -1.2, 0.35, 0};
    EXPECT_EQ(tuning_max_sensitivity(worked, law_of(8.45, 0.0, 0.0, 1.0)),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(tuning_max_sensitivity(worked, law_of(8.35, 0.0, 0.0, 1.0))));
}

// |1 / (1 + K G)| over a dense even grid of w T in (0, pi].
double dense_peak(const double m[6], double K, int points) {
    double largest = 0;
    for (int i = 1; i <= points; ++i) {
        const std::complex<double> q = std::polar(1.0, -M_PI * i / points); // z^-1
        const std::complex<double> G = (m[0] * q + m[1] * q * q + m[2] * q * q * q) /
                                       (1.0 + m[3] * q + m[4] * q * q + m[5] * q * q * q);
        largest = std::max(largest, 1.0 / std::abs(1.0 + K * G));
    }
    return largest;
}

// Just below the critical gain the loop rings: the peak of |S| is far narrower than the
// spacing of a few hundred frequencies, and the reported peak must still be the true one.
TEST(TuningSensitivity, FindsASharpPeakBetweenGridPoints) {
    const double worked[6] = {0, 0.05, 0.02, -1.2, 0.35, 0};
    const double K = 8.4;
    const double truth = dense_peak(worked, K, 4'000'000);
    ASSERT_GT(truth, 100.0) << "the fixture must ring";
    ASSERT_LT(dense_peak(worked, K, 300), 0.5 * truth) << "the fixture's peak must be sharp";
    EXPECT_NEAR(tuning_max_sensitivity(worked, law_of(K, 0.0, 0.0, 1.0)), truth, 1e-3 * truth);
}

// Independent check of the stability test: the loop's response to a tiny step in the linear
// range (two-way output) dies out or grows; Ms is infinite exactly for the growing ones.
TEST(TuningSensitivity, InfiniteExactlyWhenTheLoopGrows) {
    std::srand(11);
    const auto uniform = [](double lo, double hi) {
        return lo + (hi - lo) * (std::rand() / double(RAND_MAX));
    };
    int grown = 0, settled = 0;
    std::vector<double> y(4000);
    for (int trial = 0; trial < 300; ++trial) {
        const double r = uniform(0.2, 0.95), theta = uniform(0, M_PI), p3 = uniform(0, 0.95);
        const double model[6] = {0, uniform(0.01, 0.3), uniform(0, 0.2),
                                 -(2 * r * std::cos(theta) + p3),
                                 r * r + 2 * r * std::cos(theta) * p3, -r * r * p3};
        Pid_law law = law_of(uniform(0.05, 15), uniform(0.02, 2), uniform(0, 0.3), 1e9);
        law.bidirect = true;
        tuning_predict(model, law, 1e-9, int(y.size()), y.data(), nullptr);
        double tail = 0;
        for (std::size_t i = y.size() - 500; i < y.size(); ++i)
            tail = std::max(tail, std::fabs(y[i] - 1e-9));
        const double ms = tuning_max_sensitivity(model, law);
        if (tail > 1e-3) {
            ++grown;
            EXPECT_EQ(ms, std::numeric_limits<double>::infinity()) << "trial " << trial;
        } else if (tail < 1e-15) {
            ++settled;
            EXPECT_TRUE(std::isfinite(ms)) << "trial " << trial;
        }
    }
    EXPECT_GT(grown, 30);
    EXPECT_GT(settled, 30);
}

struct Grid_best {
    double iae = std::numeric_limits<double>::infinity();
};

// The overshoot bound holds on the model and on two neighbours: gain 1.25 times (b scaled), and
// one period more delay (b1 b2 b3 moved one place on, the last folded in).
bool overshoot_within_bound(const double m[6], const Pid_law& law, int n) {
    const double higher_gain[6] = {1.25 * m[0], 1.25 * m[1], 1.25 * m[2], m[3], m[4], m[5]};
    const double more_delay[6] = {0, m[0], m[1] + m[2], m[3], m[4], m[5]};
    for (const double* model : {m, static_cast<const double*>(higher_gain),
                                static_cast<const double*>(more_delay)}) {
        const Step_quality q = tuning_quality(model, law, TUNING_STEP, n);
        if (q.diverged || q.overshoot > TUNING_MAX_OVERSHOOT) return false;
    }
    return true;
}

// Every combination of a coarse logarithmic grid around the critical point that meets the
// constraints; the best IAE.
Grid_best grid_search(const double model[6], double Kkrit, double Tkrit, int n) {
    Grid_best best;
    for (int a = 0; a < 14; ++a)
        for (int b = 0; b < 12; ++b)
            for (int c = 0; c < 8; ++c)
                for (int d = 0; d < 6; ++d) {
                    const double k = Kkrit * 0.03 * std::pow(1.4, a);
                    const double Ti = Tkrit * 0.1 * std::pow(1.6, b);
                    const double Td = c == 0 ? 0.0 : Tkrit * 0.01 * std::pow(2.0, c - 1);
                    const double Tt = k * std::max(Ti, 2 * T) * std::pow(3.0, d - 3);
                    if (Tt < k * T || Ti > 10 * Tkrit) continue;
                    const Pid_law law = law_of(k, Ti, Td, Tt);
                    if (!overshoot_within_bound(model, law, n)) continue;
                    if (tuning_max_sensitivity(model, law) > TUNING_MAX_SENSITIVITY) continue;
                    best.iae = std::min(best.iae, tuning_quality(model, law, TUNING_STEP, n).iae);
                }
    return best;
}

struct Plant_case {
    const char* name;
    double model[6];
};

// Static gain 50 rev/s per unit of output, like the simulated motor.
const Plant_case PLANTS[] = {{"LagOneDelay", {50 * 0.3, 0, 0, -0.7, 0, 0}},
                             {"LagTwoDelays", {0, 50 * 0.3, 0, -0.7, 0, 0}},
                             {"Integrating", {0, 2.0, 0, -1.0, 0, 0}}};

// Constants the optimiser found for `model`: within every bound, with an IAE within 5 % of the
// best of a grid search around the critical point.
void expect_optimal(const char* name, const double model[6], const Crit_point& crit,
                    const Tuning_result& r) {
    const Pid_law law = law_of(r.k, r.Ti, r.Td, r.Tt);
    const int n = tuning_horizon(crit.period, T);
    const Step_quality q = tuning_quality(model, law, TUNING_STEP, n);
    EXPECT_FALSE(q.diverged);
    EXPECT_TRUE(overshoot_within_bound(model, law, n));
    EXPECT_LE(r.Td, crit.period);
    EXPECT_LE(r.Ti, 10 * crit.period);
    EXPECT_LE(tuning_max_sensitivity(model, law), TUNING_MAX_SENSITIVITY);
    EXPECT_DOUBLE_EQ(q.iae, r.quality.iae);
    const Grid_best grid = grid_search(model, crit.K, crit.period, n);
    std::printf("%s: optimiser k %.4f Ti %.3f Td %.4f Tt %.4f IAE %.3f overshoot %.1f %% Ms %.2f;"
                " grid IAE %.3f\n",
                name, r.k, r.Ti, r.Td, r.Tt, q.iae, 100 * q.overshoot, r.max_sensitivity,
                grid.iae);
    ASSERT_TRUE(std::isfinite(grid.iae));
    EXPECT_LE(q.iae, 1.05 * grid.iae);
}

// The critical point of a model and the optimiser's constants for it; ok when both exist.
struct Optimised {
    Crit_point crit;
    Tuning_result r;
    bool ok;
};

Optimised optimised(const double model[6]) {
    Optimised o{};
    o.ok = critical_point(model, T, &o.crit) == 0 && o.crit.K > 0.0 &&
           tuning_optimise(model, o.crit.K, o.crit.period, law_of(0, 0, 0, 0), &o.r) == 0;
    return o;
}

class TuningOptimise : public testing::TestWithParam<Plant_case> {};

TEST_P(TuningOptimise, MeetsTheConstraintsAndMatchesAGridSearch) {
    const Plant_case& c = GetParam();
    const Optimised o = optimised(c.model);
    ASSERT_TRUE(o.ok);
    expect_optimal(c.name, c.model, o.crit, o.r);
}

INSTANTIATE_TEST_SUITE_P(Plants, TuningOptimise, testing::ValuesIn(PLANTS),
                         [](const auto& info) { return std::string(info.param.name); });

// From the constants found for a model, on the model moved 6 % down in gain (an adaptive
// tuner's next search, the constants still within the bounds): as good as a full search, Tt
// kept in proportion to k.
class TuningOptimiseNear : public testing::TestWithParam<Plant_case> {};

TEST_P(TuningOptimiseNear, FromConstantsFoundBeforeMeetsTheConstraints) {
    const Plant_case& c = GetParam();
    const Optimised o = optimised(c.model);
    ASSERT_TRUE(o.ok);
    const Tuning_result& before = o.r;
    double moved[6];
    std::copy(c.model, c.model + 6, moved);
    for (int i = 0; i < 3; ++i)
        moved[i] *= 0.94;
    Crit_point now{};
    ASSERT_EQ(critical_point(moved, T, &now), 0);
    Tuning_result r{};
    ASSERT_EQ(tuning_optimise_near(moved, now.K, now.period,
                                   law_of(before.k, before.Ti, before.Td, before.Tt), &r),
              0);
    EXPECT_NEAR(r.Tt / r.k, before.Tt / before.k, 1e-9 * before.Tt / before.k);
    expect_optimal((std::string(c.name) + " moved").c_str(), moved, now, r);
}

INSTANTIATE_TEST_SUITE_P(Plants, TuningOptimiseNear, testing::ValuesIn(PLANTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TuningOptimiseNear, NoCriticalPointOrBadArguments) {
    const double model[6] = {0, 15, 0, -0.7, 0, 0};
    const Pid_law found = law_of(0.01, 0.3, 0.03, 0.001);
    Tuning_result r{};
    EXPECT_EQ(tuning_optimise_near(model, 0.0, 0.0, found, &r), 2);
    EXPECT_EQ(tuning_optimise_near(model, 0.05, 0.3, law_of(0.01, 0.3, 0.0, 0.001), &r), 2)
        << "no derivative to start from";
    EXPECT_EQ(tuning_optimise_near(model, 0.05, 0.3, law_of(-0.01, 0.3, 0.03, 0.001), &r), 2);
    EXPECT_EQ(tuning_optimise_near(model, 0.05, 0.3, law_of(0.05, 0.3, 0.03, 0.01), &r), 2)
        << "k at the critical gain breaks the bounds: a full search is due";
    EXPECT_EQ(tuning_optimise_near(nullptr, 0.05, 0.3, found, &r), 1);
    EXPECT_EQ(tuning_optimise_near(model, 0.05, 0.3, found, nullptr), 1);
}

TEST(TuningOptimise, NoCriticalPointOrBadArguments) {
    const double model[6] = {0, 15, 0, -0.7, 0, 0};
    Tuning_result r{};
    EXPECT_EQ(tuning_optimise(model, 0.0, 0.0, law_of(0, 0, 0, 0), &r), 2);
    EXPECT_EQ(tuning_optimise(model, 0.05, 0.3, Pid_law{0, 0, 0, 0, 1, 1, 0, false}, &r), 2);
    EXPECT_EQ(tuning_optimise(nullptr, 0.05, 0.3, law_of(0, 0, 0, 0), &r), 1);
    EXPECT_EQ(tuning_optimise(model, 0.05, 0.3, law_of(0, 0, 0, 0), nullptr), 1);
}

// Off the limit: the model settled at a set-point 40 % beyond its top speed (static gain 50 at
// full drive), then 85 % of the top. The optimal constants leave the limit within a few periods
// and the speed dips at most 10 % of the fall below the new set-point; the same k, Ti and Td
// with an anti-windup a hundred times slower hold the drive at the limit for seconds (the
// fault the search had when it never met the limit).
struct Off_limit_figures {
    double at_limit; // s at full drive after the fall
    double dip;      // below the new set-point, fraction of the fall
};

Off_limit_figures off_limit(const double model[6], const Pid_law& law, int n) {
    const double top = 50.0;
    std::vector<double> y(n), u(n);
    EXPECT_EQ(tuning_predict_step(model, law, 1.4 * top, 0.85 * top, n, y.data(), u.data()), 0);
    int at_limit = 0;
    while (at_limit < n && u[at_limit] >= 1.0)
        ++at_limit;
    const double lowest = *std::min_element(y.begin(), y.end());
    return {at_limit * law.T, std::max(0.0, 0.85 * top - lowest) / (0.55 * top)};
}

class TuningOffTheLimit : public testing::TestWithParam<Plant_case> {};

TEST_P(TuningOffTheLimit, OptimalConstantsLeaveTheLimitPromptly) {
    const Plant_case& c = GetParam();
    const Optimised o = optimised(c.model);
    ASSERT_TRUE(o.ok);
    const Tuning_result& r = o.r;
    const int n = tuning_horizon(o.crit.period, T);
    const Off_limit_figures optimal = off_limit(c.model, law_of(r.k, r.Ti, r.Td, r.Tt), n);
    const Off_limit_figures slow = off_limit(c.model, law_of(r.k, r.Ti, r.Td, 100 * r.Tt), n);
    std::printf("%s: at the limit %.2f s after the fall, dip %.1f %%; Tt x 100: %.2f s\n", c.name,
                optimal.at_limit, 100 * optimal.dip, slow.at_limit);
    EXPECT_LE(optimal.at_limit, 3 * T);
    EXPECT_LE(optimal.dip, TUNING_MAX_OVERSHOOT + 1e-9);
    EXPECT_GE(slow.at_limit, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Plants, TuningOffTheLimit,
                         testing::Values(Plant_case{"LagOneDelay", {50 * 0.3, 0, 0, -0.7, 0, 0}},
                                         Plant_case{"LagTwoDelays", {0, 50 * 0.3, 0, -0.7, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

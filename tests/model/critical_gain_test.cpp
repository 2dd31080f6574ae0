// The critical point of model + proportional gain, for each class of model, checked against
// the loop itself: at Kkrit an independent root finder puts a closed-loop root on the unit
// circle and none outside, and just below Kkrit every root lies inside.
#include "control/critical_gain.h"
#include "tests/model/independent_roots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double largest_root(const double m[6], double K) {
    const double c[4] = {1.0, m[3] + K * m[0], m[4] + K * m[1], m[5] + K * m[2]};
    double largest = 0;
    for (const std::complex<double>& z : durand_kerner(c))
        largest = std::max(largest, std::abs(z));
    return largest;
}

struct Critical_case {
    const char* name;
    double model[6];
    Crit_kind kind;
    double K;      // hand-worked where known (0: take the loop check alone)
    double period; // hand-worked where known
};

constexpr double TS = 0.07;

// (z - p)(z - 0.5)(z - 0.3) = z^3 - (p + 0.8) z^2 + (0.8 p + 0.15) z - 0.15 p
#define INTEGRATING_POLES(p) -((p) + 0.8), 0.8 * (p) + 0.15, -0.15 * (p)
#define INTEGRATING(name, p)                                                                    \
    {"integrating, pole " name ", positive gain",                                               \
     {0, 0.05, 0.02, INTEGRATING_POLES(p)},                                                     \
     CRIT_PAIR,                                                                                 \
     0,                                                                                         \
     0},                                                                                        \
    {                                                                                           \
        "integrating, pole " name ", negative gain", {0, -0.05, -0.02, INTEGRATING_POLES(p)},   \
            CRIT_POSITIVE_FEEDBACK, 0, 0                                                        \
    }

const Critical_case CASES[] = {
    // The design's worked example (b3 != 0): unchanged.
    {"worked", {0, 0.05, 0.02, -1.2, 0.35, 0}, CRIT_PAIR, 8.40218, 0.53797},
    // z^3 + K z = z (z^2 + 1) at K = 1: a pair at +-j, period 4 Ts.
    {"reset", {0, 1, 0, 0, 0, 0}, CRIT_PAIR, 1.0, 4 * TS * 6.283 / (2 * M_PI)},
    // b1 != 0, b3 = 0: z (z^2 + (0.05 K - 1.2) z + 0.3 + 0.03 K): the product reaches 1 at
    // K = 70/3, where 2 cos(theta) = 1.2 - 0.05 K = 1/30.
    {"b1 and no b3",
     {0.05, 0.03, 0, -1.2, 0.3, 0},
     CRIT_PAIR,
     70.0 / 3,
     TS * 6.283 / std::acos(1.0 / 60)},
    // b3 = 0 and b1 = 0: z (z^2 - 1.2 z + 0.35 + 0.05 K): the pair's product reaches 1 at
    // K = 13, with 2 cos(theta) = 1.2.
    {"b2 only", {0, 0.05, 0, -1.2, 0.35, 0}, CRIT_PAIR, 13.0, TS * 6.283 / std::acos(0.6)},
    {"b3 almost 0", {0, 0.05, 1e-9, -1.2, 0.35, 0}, CRIT_PAIR, 13.0, TS * 6.283 / std::acos(0.6)},
    // z^2 (z + 0.5 + K): the real root reaches -1 at K = 0.5.
    {"first order, pole at -0.5", {1, 0, 0, 0.5, 0, 0}, CRIT_MINUS_ONE, 0.5, 2 * TS},
    // z (z^2 - z + 0.05 K): an integrator; the pair's product 0.05 K reaches 1 at K = 20,
    // cos(theta) = 1/2, a sixth of a turn per period.
    {"integrator", {0, 0.05, 0, -1, 0, 0}, CRIT_PAIR, 20.0, 6 * TS * 6.283 / (2 * M_PI)},
    // Wires swapped: the worked model with its gain negated diverges through z = +1.
    {"negative static gain", {0, -0.05, -0.02, -1.2, 0.35, 0}, CRIT_POSITIVE_FEEDBACK, 0, 0},
    // A pole at 1.5.
    {"unstable model", {0, 0.05, 0, -1.5, 0, 0}, CRIT_UNSTABLE_MODEL, 0, 0},
    // No input at all: no gain moves the poles.
    {"no input", {0, 0, 0, -1.2, 0.35, 0}, CRIT_NO_CROSSING, 0, 0},
    // Integrating models, poles p, 0.5 and 0.3 with p at 1 or a rounding away from it. With a
    // positive gain the pole near 1 moves inwards and the loop reaches the circle through a
    // pair; with a negative one it leaves through z = +1 at once.
    INTEGRATING("1", 1.0),
    INTEGRATING("1 less 1e-9", 1.0 - 1e-9),
    INTEGRATING("1 beyond 1e-9", 1.0 + 1e-9),
    INTEGRATING("1 beyond 1e-7", 1.0 + 1e-7),
};

class CriticalGain : public testing::TestWithParam<Critical_case> {};

TEST_P(CriticalGain, FirstGainOnTheUnitCircle) {
    const Critical_case& c = GetParam();
    Crit_point p{};
    ASSERT_EQ(critical_point(c.model, TS, &p), 0);
    EXPECT_EQ(p.kind, c.kind);
    if (c.kind != CRIT_PAIR && c.kind != CRIT_MINUS_ONE) {
        EXPECT_EQ(p.K, 0.0);
        EXPECT_EQ(p.period, 0.0);
        return;
    }
    if (c.K > 0) {
        EXPECT_NEAR(p.K, c.K, 5e-4 * c.K);
    }
    if (c.period > 0) {
        EXPECT_NEAR(p.period, c.period, 5e-4 * c.period);
    }
    EXPECT_NEAR(largest_root(c.model, p.K), 1.0, 1e-6) << "a root on the circle at Kkrit";
    EXPECT_LT(largest_root(c.model, p.K * (1 - 1e-4)), 1.0) << "all inside just below";
    // The reported poles are those of the loop at Kkrit.
    const double loop[4] = {1.0, c.model[3] + p.K * c.model[0], c.model[4] + p.K * c.model[1],
                            c.model[5] + p.K * c.model[2]};
    for (const Complex& pole : p.poles) {
        const std::complex<double> z(pole.re, pole.im);
        EXPECT_LT(std::abs(((z + loop[1]) * z + loop[2]) * z + loop[3]), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, CriticalGain, testing::ValuesIn(CASES), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Without a critical point the poles shown are the model's own.
TEST(CriticalGain, WithoutCriticalPointShowsTheModelPoles) {
    const double unstable[6] = {0, 0.05, 0, -1.5, 0, 0}; // z^2 (z - 1.5)
    Crit_point p{};
    ASSERT_EQ(critical_point(unstable, TS, &p), 0);
    int at_origin = 0, at_one_and_a_half = 0;
    for (const Complex& pole : p.poles) {
        at_origin += std::abs(std::complex<double>(pole.re, pole.im)) < 1e-9;
        at_one_and_a_half += std::abs(std::complex<double>(pole.re - 1.5, pole.im)) < 1e-9;
    }
    EXPECT_EQ(at_origin, 2);
    EXPECT_EQ(at_one_and_a_half, 1);
}

// Random stable models: whatever the class, a reported gain puts the loop on the circle first.
TEST(CriticalGain, RandomStableModelsNeverReportAGainOffTheCircle) {
    std::srand(5);
    const auto uniform = [](double lo, double hi) {
        return lo + (hi - lo) * (std::rand() / double(RAND_MAX));
    };
    int reported = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // Poles inside the circle, a random numerator.
        const double r = uniform(0, 0.95), theta = uniform(0, M_PI), p3 = uniform(-0.95, 0.95);
        const double a1 = -(2 * r * std::cos(theta) + p3);
        const double a2 = r * r + 2 * r * std::cos(theta) * p3;
        const double a3 = -r * r * p3;
        const double model[6] = {trial % 3 == 0 ? 0.0 : uniform(-1, 1),
                                 uniform(-1, 1),
                                 trial % 2 == 0 ? 0.0 : uniform(-1, 1),
                                 a1,
                                 a2,
                                 a3};
        Crit_point p{};
        ASSERT_EQ(critical_point(model, TS, &p), 0);
        if (p.K == 0) continue;
        ++reported;
        EXPECT_NEAR(largest_root(model, p.K), 1.0, 1e-6) << "trial " << trial;
        EXPECT_LT(largest_root(model, p.K * (1 - 1e-4)), 1.0) << "trial " << trial;
    }
    EXPECT_GT(reported, 100);
}

TEST(CriticalGain, NullPointersReturnOne) {
    const double model[6] = {0, 1, 0, 0, 0, 0};
    Crit_point p{};
    EXPECT_EQ(critical_point(nullptr, TS, &p), 1);
    EXPECT_EQ(critical_point(model, TS, nullptr), 1);
}

} // namespace

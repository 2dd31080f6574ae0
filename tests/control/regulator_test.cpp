#include "control/regulator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const Reg_state& reg() {
    return *reg_get_state();
}

double step(double y) {
    double u = -99.0;
    reg_step(y, &u);
    return u;
}

// The window's defaults: T 70 ms, k 0.022, Ti 0.6, Td 0.025, N 1, beta 1, Tt 0.1.
class Regulator : public testing::Test {
  protected:
    void SetUp() override {
        reg_init(70);
        reg_set_params(k, Ti, Td, 1.0, 1.0, Tt);
    }
    static constexpr double T = 0.07, k = 0.022, Ti = 0.6, Td = 0.025, Tt = 0.1;
};

TEST_F(Regulator, InitSetsTheDocumentedRecord) {
    reg_set_w(3.0);
    reg_set_bidirect(1);
    reg_set_manual(1, 0.3);
    step(1.0);
    reg_init(250);
    EXPECT_EQ(reg().manual.load(), 0);
    EXPECT_EQ(reg().w.load(), 0.0);
    const Pid_law law = reg_get_law();
    EXPECT_EQ(law.T, 250 * 0.001);
    EXPECT_EQ(reg().I.load(), 0.0);
    EXPECT_EQ(reg().D.load(), 0.0);
    EXPECT_EQ(reg().u.load(), 0.0);
    for (double constant : {law.k, law.Ti, law.Td, law.N, law.beta, law.Tt})
        EXPECT_EQ(constant, 1.0);
    EXPECT_FALSE(law.bidirect);
    double period = 0.0;
    reg_get_period(&period);
    EXPECT_EQ(period, 0.25);
}

TEST_F(Regulator, InitKeepsTheLimitFlag) {
    reg_set_w(1000.0);
    step(0.0);
    ASSERT_EQ(reg_get_limit(), 1);
    reg_init(70);
    EXPECT_EQ(reg_get_limit(), 1);
}

TEST_F(Regulator, GettersAndFlags) {
    reg_set_w(12.5);
    double w = 0.0;
    reg_get_w(&w);
    EXPECT_EQ(w, 12.5);
    reg_get_w(nullptr);
    reg_get_period(nullptr);
    reg_set_bidirect(1);
    EXPECT_EQ(reg_is_bidirect(), 1);
    reg_set_bidirect(0);
    EXPECT_EQ(reg_is_bidirect(), 0);
    reg_set_manual(1, 0.2);
    EXPECT_EQ(reg_is_manual(), 1);
    reg_set_manual(0, 0.9);
    EXPECT_EQ(reg_is_manual(), 0);
    reg_set_pid(0.5, 2.0, 0.1);
    EXPECT_EQ(reg_get_law().k, 0.5);
    EXPECT_EQ(reg_get_law().Ti, 2.0);
    EXPECT_EQ(reg_get_law().Td, 0.1);
    EXPECT_EQ(reg_get_law().Tt, Tt) << "reg_set_pid leaves the other parameters";
    reg_set_params(k, Ti, Td, 3.0, 0.5, Tt);
    reg_set_gains(0.3, 1.5, 0.2, 0.4);
    const Pid_law law = reg_get_law();
    EXPECT_EQ(law.k, 0.3);
    EXPECT_EQ(law.Ti, 1.5);
    EXPECT_EQ(law.Td, 0.2);
    EXPECT_EQ(law.Tt, 0.4);
    EXPECT_EQ(law.N, 3.0) << "reg_set_gains leaves N and beta";
    EXPECT_EQ(law.beta, 0.5);
}

struct Clamp_case {
    const char* name;
    int bidirect;
    double v;
    double u;
    int limit;
};

class RegulatorClamp : public Regulator, public testing::WithParamInterface<Clamp_case> {};

// A manual step with w = y preloads I = v (the weighted error is 0), so the next automatic step
// has v = I exactly: no proportional, no derivative part.
TEST_P(RegulatorClamp, ClampsTheOutputStrictlyAtTheBounds) {
    const Clamp_case& c = GetParam();
    reg_set_bidirect(c.bidirect);
    reg_set_w(20.0);
    reg_set_manual(1, c.v);
    EXPECT_EQ(step(20.0), c.v);
    ASSERT_EQ(reg().I.load(), c.v);
    reg_set_manual(0, 0.0);
    EXPECT_EQ(step(20.0), c.u);
    EXPECT_EQ(reg().u.load(), c.u);
    EXPECT_EQ(reg_get_limit(), c.limit);
    // e = 0: only the anti-windup term moves the integral.
    EXPECT_DOUBLE_EQ(reg().I.load(), c.v + k * T * (c.u - c.v) / Tt);
    EXPECT_EQ(reg().D.load(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegulatorClamp,
                         testing::Values(Clamp_case{"Above", 0, 1.3, 1.0, 1},
                                         Clamp_case{"BelowZero", 0, -0.2, 0.0, 1},
                                         Clamp_case{"BidirectInside", 1, -0.5, -0.5, 0},
                                         Clamp_case{"BidirectBelow", 1, -1.7, -1.0, 1},
                                         Clamp_case{"BidirectAbove", 1, 1.3, 1.0, 1},
                                         Clamp_case{"ExactlyOne", 0, 1.0, 1.0, 0},
                                         Clamp_case{"ExactlyZero", 0, 0.0, 0.0, 0},
                                         Clamp_case{"ExactlyMinusOne", 1, -1.0, -1.0, 0},
                                         Clamp_case{"Inside", 0, 0.45, 0.45, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Standstill_case {
    const char* name;
    int bidirect;
    double w;
    double y;
    double u;
    double I; // after the step
};

class RegulatorStandstill : public Regulator,
                            public testing::WithParamInterface<Standstill_case> {};

// A manual duty of 0.3 leaves I = 0.3 (y = w). The drive is then off at w <= 0 in one direction
// and at w = 0 with Bidirect, the memory held as for a manual 0: I = -k (w - y), D = 0, so the
// first step away from 0 starts as from rest. Elsewhere the law runs on: v = I = 0.3 at y = w.
TEST_P(RegulatorStandstill, DriveIsOffAtStandstill) {
    const Standstill_case& c = GetParam();
    reg_set_bidirect(c.bidirect);
    reg_set_w(c.w);
    reg_set_manual(1, 0.3);
    step(c.w);
    reg_set_manual(0, 0.0);
    EXPECT_EQ(step(c.y), c.u);
    EXPECT_EQ(reg_get_limit(), 0);
    EXPECT_NEAR(reg().I.load(), c.I, 1e-12);
    EXPECT_EQ(reg().D.load(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegulatorStandstill,
    testing::Values(Standstill_case{"OneDirectionAtRest", 0, 0.0, 0.0, 0.0, 0.0},
                    Standstill_case{"OneDirectionCoasting", 0, 0.0, 5.0, 0.0, 0.11},
                    Standstill_case{"OneDirectionBelowZero", 0, -2.0, 0.0, 0.0, 0.044},
                    Standstill_case{"OneDirectionJustAbove", 0, 0.5, 0.5, 0.3, 0.3},
                    Standstill_case{"BidirectAtRest", 1, 0.0, 0.0, 0.0, 0.0},
                    Standstill_case{"BidirectCoasting", 1, 0.0, 5.0, 0.0, 0.11},
                    Standstill_case{"BidirectCoastingBackwards", 1, 0.0, -5.0, 0.0, -0.11},
                    Standstill_case{"BidirectJustBelow", 1, -0.5, -0.5, 0.3, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

// Held at w = 20, y = 15 for a few steps, then retuned at y = 16 (ep = 4): the output of the
// next step is the old constants' P + I, k_old * 4 + I, whatever the new k and Ti.
TEST_F(Regulator, RetuneIsBumpless) {
    reg_set_params(k, Ti, 0.0, 1.0, 1.0, Tt);
    reg_set_w(20.0);
    for (int i = 0; i < 5; ++i)
        step(15.0);
    const double I = reg().I.load();
    reg_retune(16.0, 0.05, 0.3, 0.0, 0.2);
    EXPECT_NEAR(reg().I.load(), I + (k - 0.05) * 4.0, 1e-15);
    EXPECT_NEAR(step(16.0), k * 4.0 + I, 1e-12);
    EXPECT_EQ(reg_get_law().k, 0.05);
    EXPECT_EQ(reg_get_law().Ti, 0.3);
    EXPECT_EQ(reg_get_law().Tt, 0.2);
}

// The derivative filter's memory follows k Td; without a derivative before it starts settled at
// k Td ep / T.
TEST_F(Regulator, RetuneScalesTheDerivativeMemory) {
    reg_set_w(20.0);
    for (int i = 0; i < 5; ++i)
        step(15.0 + i);
    const double D = reg().D.load();
    ASSERT_NE(D, 0.0);
    reg_retune(19.0, 2 * k, Ti, 3 * Td, Tt);
    EXPECT_NEAR(reg().D.load(), 6 * D, 1e-15);
    reg_set_pid(k, Ti, 0.0);
    reg_retune(19.0, k, Ti, Td, Tt); // ep = 1
    EXPECT_NEAR(reg().D.load(), k * Td * 1.0 / T, 1e-15);
}

TEST_F(Regulator, RetuneIgnoresValuesThatAreNotNumbers) {
    reg_set_w(20.0);
    step(15.0);
    const double I = reg().I.load();
    for (double bad : {NAN, INFINITY}) {
        reg_retune(bad, 0.05, 0.3, 0.01, 0.2);
        reg_retune(16.0, bad, 0.3, 0.01, 0.2);
        reg_retune(16.0, 0.05, 0.3, 0.01, bad);
    }
    EXPECT_EQ(reg().I.load(), I);
    EXPECT_EQ(reg_get_law().k, k);
    EXPECT_EQ(reg_get_law().Tt, Tt);
}

class RegulatorIntegralClamp : public Regulator, public testing::WithParamInterface<double> {};

// A sustained error with a slow anti-windup drives the integral to the bound and no further.
TEST_P(RegulatorIntegralClamp, StopsAtTen) {
    const double error = GetParam();
    reg_set_params(1.0, 0.1, Td, 1.0, 1.0, 1e9);
    reg_set_bidirect(1);
    reg_set_w(error);
    for (int i = 0; i < 50; ++i)
        step(0.0);
    EXPECT_EQ(reg().I.load(), error > 0 ? 10.0 : -10.0);
    EXPECT_EQ(step(0.0), error > 0 ? 1.0 : -1.0);
    EXPECT_EQ(reg().I.load(), error > 0 ? 10.0 : -10.0);
}

INSTANTIATE_TEST_SUITE_P(Errors, RegulatorIntegralClamp, testing::Values(100.0, -100.0));

TEST_F(Regulator, ManualPreloadAndBumplessSwitch) {
    reg_set_params(0.02, Ti, Td, 1.0, 1.0, Tt);
    reg_set_w(30.0);
    reg_set_manual(1, 0.4);
    EXPECT_EQ(step(25.0), 0.4);
    EXPECT_DOUBLE_EQ(reg().I.load(), 0.3);
    EXPECT_EQ(reg().D.load(), 0.0);
    EXPECT_EQ(reg_get_limit(), 0);
    EXPECT_EQ(reg().u.load(), 0.4);

    reg_set_manual(0, 0.0);
    const double a = std::exp(-T * 1.0 / Td);
    EXPECT_DOUBLE_EQ(step(25.0), 0.4 + (1 - a) * 0.02 * Td * 5 / T);
    EXPECT_EQ(reg_get_limit(), 0);
}

TEST_F(Regulator, ManualDutyIsHeldUnclampedAndSwitchingOffKeepsTheState) {
    reg_set_manual(1, 1.7);
    EXPECT_EQ(step(3.0), 1.7);
    EXPECT_EQ(step(-8.0), 1.7);
    const double I = reg().I.load();
    reg_set_manual(0, 0.1);
    EXPECT_EQ(reg().I.load(), I);
    EXPECT_EQ(reg().u.load(), 1.7);
}

// beta = 0: the proportional and derivative parts see -y only; w enters through I alone.
TEST_F(Regulator, BetaZeroKeepsTheSetPointOutOfTheFirstOutput) {
    reg_set_params(0.05, Ti, Td, 1.0, 0.0, Tt);
    reg_set_bidirect(1);
    reg_set_w(10.0);
    const double first = step(4.0);
    const double I_low = reg().I.load();
    reg_init(70);
    reg_set_params(0.05, Ti, Td, 1.0, 0.0, Tt);
    reg_set_bidirect(1);
    reg_set_w(40.0);
    EXPECT_EQ(step(4.0), first);
    EXPECT_GT(reg().I.load(), I_low);
    const double a = std::exp(-T / Td);
    EXPECT_DOUBLE_EQ(first, 0.05 * -4.0 + (1 - a) * 0.05 * Td * -4.0 / T);
}

// T * N / Td in the millions: a underflows to 0 and the derivative part is the plain backward
// difference k * Td * (ep(k) - ep(k-1)) / T.
TEST_F(Regulator, VeryLargeNGivesTheBackwardDifference) {
    const double kk = 0.01, N = 1e6;
    reg_set_params(kk, 1e9, Td, N, 1.0, Tt);
    reg_set_w(10.0);
    step(4.0);
    EXPECT_EQ(reg().D.load(), kk * Td * 6.0 / T);
    const double I = reg().I.load();
    const double u = step(7.0);
    EXPECT_EQ(reg().D.load(), kk * Td * 3.0 / T);
    EXPECT_DOUBLE_EQ(u, kk * 3.0 + I + kk * Td * (3.0 - 6.0) / T);
    EXPECT_TRUE(std::isfinite(u));
}

TEST_F(Regulator, NullOutputStillStepsAndStores) {
    reg_set_w(10.0);
    reg_step(5.0, nullptr);
    const double stored = reg().u.load();
    EXPECT_GT(stored, 0.0);
    reg_init(70);
    reg_set_params(k, Ti, Td, 1.0, 1.0, Tt);
    reg_set_w(10.0);
    EXPECT_EQ(step(5.0), stored);
}

struct Zero_time_case {
    const char* name;
    double k, Ti, Td, N, Tt;
};

class RegulatorZeroTimes : public Regulator, public testing::WithParamInterface<Zero_time_case> {};

// Tuning hands over Ti = Td = 0 before the model has a critical period: the term whose time is
// 0 is left out and every output and the integral stay finite.
TEST_P(RegulatorZeroTimes, OutputAndIntegralStayFinite) {
    const Zero_time_case& c = GetParam();
    reg_set_params(c.k, c.Ti, c.Td, c.N, 1.0, c.Tt);
    reg_set_w(5.0);
    for (double y : {0.0, 2.0, 9.0, -3.0, 5.0}) {
        const double u = step(y);
        EXPECT_TRUE(std::isfinite(u)) << y;
        EXPECT_GE(u, 0.0);
        EXPECT_LE(u, 1.0);
        EXPECT_TRUE(std::isfinite(reg().I.load()));
        EXPECT_TRUE(std::isfinite(reg().D.load()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegulatorZeroTimes,
                         testing::Values(Zero_time_case{"AllZero", 0, 0, 0, 1, 0.1},
                                         Zero_time_case{"TiZero", 0.02, 0, 0.025, 1, 0.1},
                                         Zero_time_case{"TdZero", 0.02, 0.6, 0, 1, 0.1},
                                         Zero_time_case{"TdAndNZero", 0.02, 0.6, 0, 0, 0.1},
                                         Zero_time_case{"TtZero", 0.02, 0.6, 0.025, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// With Ti = Td = 0 the law is proportional only (plus what the integral already holds).
TEST_F(Regulator, ZeroTimesLeaveOnlyTheProportionalPart) {
    reg_set_pid(0.02, 0.0, 0.0);
    reg_set_w(30.0);
    EXPECT_DOUBLE_EQ(step(25.0), 0.02 * 5.0);
    EXPECT_EQ(reg().I.load(), 0.0);
    EXPECT_EQ(reg().D.load(), 0.0);
}

} // namespace

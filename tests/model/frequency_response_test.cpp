// The Bode view of the model and of its loop, against points worked by hand: a first-order
// lag of the model's form (one period of delay), and a loop of known margins.
#include "control/frequency_response.h"
#include "control/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double T = 0.1;

Pid_law law_of(double k, double Ti, double Td) {
    return {T, k, Ti, Td, 3.0, 1.0, 1.0, false};
}

// y(k) = 0.5 u(k-1) + 0.5 y(k-1): G = 0.5 z^-1 / (1 - 0.5 z^-1), static gain 1.
const double LAG[6] = {0.5, 0, 0, -0.5, 0, 0};

// |G| = 0.5 / |1 - 0.5 e^-jwT| is 1 / sqrt 2 where |1 - 0.5 e^-jwT|^2 = 1.25 - cos wT = 0.5:
// cos wT = 0.75, wT = 0.722734 (41.4096 deg). There arg G = -41.4096 (the delay)
// - atan2(0.5 sin wT, 1 - 0.5 cos wT) = -41.4096 - atan2(0.330719, 0.625) = -69.2951 deg.
TEST(FrequencyResponse, LagAtItsCorner) {
    const double corner = std::acos(0.75) / T;
    const Freq_point p = freq_point_at(LAG, law_of(1, 1, 0), corner);
    EXPECT_NEAR(p.model_db, -3.0103, 1e-4);
    EXPECT_NEAR(p.model_deg, -69.2951, 1e-4);
    EXPECT_NEAR(p.omega, 7.22734, 1e-5);
}

// Far below the corner the lag passes everything: 0 dB, 0 deg (w T = pi / 1000: -0.54 deg);
// at Nyquist G = 0.5 (-1) / 1.5: -9.542 dB, -180 deg.
TEST(FrequencyResponse, LagFromLowFrequencyToNyquist) {
    std::vector<Freq_point> points(FREQ_POINTS);
    ASSERT_EQ(freq_response(LAG, law_of(1, 1, 0), FREQ_POINTS, points.data()), 0);
    EXPECT_NEAR(points.front().omega, M_PI * 1e-3 / T, 1e-12);
    EXPECT_NEAR(points.back().omega, M_PI / T, 1e-12);
    EXPECT_NEAR(points.front().model_db, 0.0, 1e-4);
    EXPECT_NEAR(points.front().model_deg, -2 * 0.18, 0.01); // 2 x the delay's 0.18 deg
    EXPECT_NEAR(points.back().model_db, 20 * std::log10(1 / 3.0), 1e-9);
    EXPECT_NEAR(points.back().model_deg, -180.0, 1e-9);
    for (size_t i = 1; i < points.size(); ++i) {
        ASSERT_GT(points[i].omega, points[i - 1].omega);
        ASSERT_LT(points[i].model_db, points[i - 1].model_db + 1e-12); // a lag only falls
    }
}

// G = 0.5 z^-2 and the law k = 1, Ti = T, no D: C = 1 / (1 - z^-1), L = 0.5 e^-jwT / (e^jwT - 1),
// |L| = 0.25 / sin(wT / 2), arg L = -90 - 1.5 wT (deg of wT).
// Gain crossover: sin(wT / 2) = 0.25, wT = 0.505361 (28.955 deg): w = 5.05361 rad/s,
// PM = 180 - 90 - 43.4325 = 46.5675 deg. Phase crossover: wT = 60 deg, w = 10.47198 rad/s,
// |L| = 0.5: GM = 6.0206 dB, and there S = 1 / (1 - 0.5) = 2: 6.0206 dB.
const double DELAYED[6] = {0, 0.5, 0, 0, 0, 0};

TEST(FrequencyResponse, MarginsOfAKnownLoop) {
    Freq_margins m{};
    ASSERT_EQ(freq_margins(DELAYED, law_of(1, T, 0), &m), 0);
    EXPECT_TRUE(m.stable); // z^2 - z + 0.5: |z| = 0.707
    EXPECT_NEAR(m.gain_crossover, 5.05361, 1e-5);
    EXPECT_NEAR(m.phase_margin, 46.5675, 1e-4);
    EXPECT_NEAR(m.phase_crossover, M_PI / 3 / T, 1e-6);
    EXPECT_NEAR(m.gain_margin, 6.0206, 1e-4);
    const Freq_point at_180 = freq_point_at(DELAYED, law_of(1, T, 0), M_PI / 3 / T);
    EXPECT_NEAR(at_180.sensitivity_db, 6.0206, 1e-4);
    EXPECT_NEAR(at_180.loop_deg, -180.0, 1e-9);
}

// Ms against |1 / (1 + L)| worked from the formula above on a fine grid of its own.
TEST(FrequencyResponse, SensitivityPeakOfAKnownLoop) {
    double peak = 0.0, peak_wT = 0.0;
    for (int i = 1; i <= 200000; ++i) {
        const double wT = M_PI * i / 200000;
        const std::complex<double> L =
            0.5 * std::polar(1.0, -wT) / (std::polar(1.0, wT) - 1.0);
        const double s = 1.0 / std::abs(1.0 + L);
        if (s > peak) {
            peak = s;
            peak_wT = wT;
        }
    }
    Freq_margins m{};
    ASSERT_EQ(freq_margins(DELAYED, law_of(1, T, 0), &m), 0);
    EXPECT_NEAR(m.ms, peak, 1e-6);
    EXPECT_NEAR(m.ms_omega * T, peak_wT, 0.02 * peak_wT); // the drawn grid's peak
}

// k = 5: L = 2.5 e^-jwT / (e^jwT - 1), z^2 - z + 2.5 has |z| = 1.58: unstable, GM = -20 log 2.5.
TEST(FrequencyResponse, UnstableLoop) {
    Freq_margins m{};
    ASSERT_EQ(freq_margins(DELAYED, law_of(5, T, 0), &m), 0);
    EXPECT_FALSE(m.stable);
    EXPECT_TRUE(std::isinf(m.ms));
    EXPECT_NEAR(m.gain_margin, -7.9588, 1e-4);
    EXPECT_NEAR(m.phase_crossover, M_PI / 3 / T, 1e-6);
}

// Three poles at 0.5 and two periods of delay: the phase falls through -180 deg to -360 deg at
// Nyquist (G(-1) = 0.125 / 1.5^3 > 0) without a jump of a turn.
TEST(FrequencyResponse, PhaseUnwrappedPastAHalfTurn) {
    const double lag3[6] = {0, 0.125, 0, -1.5, 0.75, -0.125};
    std::vector<Freq_point> points(FREQ_POINTS);
    ASSERT_EQ(freq_response(lag3, law_of(1, 1, 0), FREQ_POINTS, points.data()), 0);
    for (size_t i = 1; i < points.size(); ++i)
        ASSERT_LT(std::fabs(points[i].model_deg - points[i - 1].model_deg), 20.0) << i;
    EXPECT_NEAR(points.back().model_deg, -360.0, 1e-6);
    EXPECT_NEAR(points.back().model_db, 20 * std::log10(0.125 / 3.375), 1e-9);
}

TEST(FrequencyResponse, BadArguments) {
    Freq_point p[2];
    Freq_margins m{};
    EXPECT_EQ(freq_response(nullptr, law_of(1, 1, 0), 2, p), 1);
    EXPECT_EQ(freq_response(LAG, law_of(1, 1, 0), 1, p), 1);
    EXPECT_EQ(freq_response(LAG, law_of(1, 1, 0), 2, nullptr), 1);
    Pid_law no_period = law_of(1, 1, 0);
    no_period.T = 0;
    EXPECT_EQ(freq_response(LAG, no_period, 2, p), 1);
    EXPECT_EQ(freq_margins(LAG, no_period, &m), 1);
    EXPECT_EQ(freq_margins(LAG, law_of(1, 1, 0), nullptr), 1);
}

} // namespace

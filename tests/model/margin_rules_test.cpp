// The margins' rules against a textbook computation written here on its own: the loop's value
// from the model's difference equation and the law's three terms, every crossover found on a
// fine grid from 1e-9 of the Nyquist frequency up to it and refined by bisection, and the
// margin closest to instability picked of each kind. Hand-picked loops with their figures
// worked by hand, then random third-order loops under laws of every kind, stable and not.
#include "control/frequency_response.h"
#include "control/tuning.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using Complex = std::complex<double>;

// y(k) = b1 u(k-1) + b2 u(k-2) + b3 u(k-3) - a1 y(k-1) - a2 y(k-2) - a3 y(k-3), and the law:
// P on the error, I summed up to the period before, D through its first-order filter.
Complex reference_loop(const double m[6], const Pid_law& law, double wT) {
    const Complex z1 = std::polar(1.0, -wT), z2 = z1 * z1, z3 = z2 * z1;
    const Complex G = (m[0] * z1 + m[1] * z2 + m[2] * z3) / (1.0 + m[3] * z1 + m[4] * z2 + m[5] * z3);
    Complex C = 1.0;
    if (law.Ti != 0) C += law.T / law.Ti * z1 / (1.0 - z1);
    if (law.Td != 0) {
        const double a = std::exp(-law.T * law.N / law.Td);
        C += (1 - a) * law.Td / law.T * (1.0 - z1) / (1.0 - a * z1);
    }
    return law.k * C * G;
}

struct Reference {
    std::vector<Freq_crossing> gain, phase; // lowest first
};

template <class F> double bisect(F f, double a, double b) {
    const bool a_below = f(a) < 0;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (a + b);
        if ((f(m) < 0) == a_below)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

// w T on a grid: 20000 points evenly in log from 1e-9 pi to 1e-2 pi, then 100000 evenly in w T
// up to pi.
std::vector<double> fine_grid() {
    std::vector<double> grid;
    for (int i = 0; i < 20000; ++i)
        grid.push_back(M_PI * std::pow(10.0, -9.0 + 7.0 * i / 20000));
    for (int i = 0; i <= 100000; ++i)
        grid.push_back(M_PI * (0.01 + 0.99 * i / 100000));
    return grid;
}

Reference textbook_margins(const double m[6], const Pid_law& law) {
    static const std::vector<double> grid = fine_grid();
    const auto gain = [&](double wT) { return std::abs(reference_loop(m, law, wT)) - 1; };
    const auto imag = [&](double wT) { return reference_loop(m, law, wT).imag(); };
    std::vector<Complex> L(grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        L[i] = reference_loop(m, law, grid[i]);
    Reference r;
    for (size_t i = 1; i < grid.size(); ++i) {
        const double a = grid[i - 1], b = grid[i];
        if ((std::abs(L[i - 1]) < 1) != (std::abs(L[i]) < 1)) {
            const double wT = bisect(gain, a, b);
            double pm = 180 + std::arg(reference_loop(m, law, wT)) * 180 / M_PI;
            if (pm > 180) pm -= 360;
            r.gain.push_back({wT / law.T, pm});
        }
        // Im L is 0 at Nyquist itself: the sign of L decides there, below.
        if (i + 1 < grid.size() && (L[i - 1].imag() < 0) != (L[i].imag() < 0)) {
            const double wT = bisect(imag, a, b);
            const Complex L = reference_loop(m, law, wT);
            if (L.real() < 0 && std::isfinite(L.real()))
                r.phase.push_back({wT / law.T, -20 * std::log10(std::abs(L))});
        }
    }
    const Complex nyquist = reference_loop(m, law, M_PI);
    if (nyquist.real() < 0) r.phase.push_back({M_PI / law.T, -20 * std::log10(std::abs(nyquist))});
    return r;
}

const Freq_crossing* closest(const std::vector<Freq_crossing>& list) {
    const Freq_crossing* best = nullptr;
    for (const Freq_crossing& c : list)
        if (best == nullptr || std::fabs(c.margin) < std::fabs(best->margin)) best = &c;
    return best;
}

// The margins agree with the reference: the same crossovers, and the same one picked.
::testing::AssertionResult agree(const double m[6], const Pid_law& law) {
    Freq_margins f{};
    if (freq_margins(m, law, &f) != 0) return ::testing::AssertionFailure() << "no margins";
    const Reference r = textbook_margins(m, law);
    const auto same = [](double a, double b, double tolerance) {
        return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
    };
    const auto lists_agree = [&](int n, const Freq_crossing* list,
                                 const std::vector<Freq_crossing>& ref) {
        if (size_t(n) != ref.size()) return false;
        for (int i = 0; i < n; ++i)
            if (!same(list[i].omega, ref[i].omega, 1e-6) || !same(list[i].margin, ref[i].margin, 1e-6))
                return false;
        return true;
    };
    const Freq_crossing none{0, 0};
    const Freq_crossing* g = closest(r.gain);
    const Freq_crossing* p = closest(r.phase);
    if (!g) g = &none;
    if (!p) p = &none;
    const bool ok = lists_agree(f.gain_crossings, f.gain_crossing, r.gain) &&
                    lists_agree(f.phase_crossings, f.phase_crossing, r.phase);
    if (ok && same(f.gain_crossover, g->omega, 1e-6) && same(f.phase_margin, g->margin, 1e-6) &&
        same(f.phase_crossover, p->omega, 1e-6) && same(f.gain_margin, p->margin, 1e-6))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "model " << m[0] << " " << m[1] << " " << m[2] << " " << m[3] << " " << m[4] << " "
            << m[5] << ", law T " << law.T << " k " << law.k << " Ti " << law.Ti << " Td "
            << law.Td << " N " << law.N << "\n  found PM " << f.phase_margin << " at "
            << f.gain_crossover << " of " << f.gain_crossings << ", GM " << f.gain_margin
            << " at " << f.phase_crossover << " of " << f.phase_crossings
            << "\n  textbook PM " << g->margin << " at " << g->omega << " of " << r.gain.size()
            << ", GM " << p->margin << " at " << p->omega << " of " << r.phase.size();
    return failure;
}

Pid_law law_of(double T, double k, double Ti, double Td) {
    return {T, k, Ti, Td, 10.0, 1.0, 1.0, false};
}

using Model = std::array<double, 6>;

// b1 z^-1 over (1 - p0 z^-1)(1 - 2 r cos phi z^-1 + r^2 z^-2): a real pole and a pair.
Model pole_model(double b1, double p0, double r, double phi) {
    const double s1 = -2 * r * std::cos(phi), s2 = r * r;
    return {b1, 0, 0, s1 - p0, s2 - p0 * s1, -p0 * s2};
}

struct Hand_case {
    const char* name;
    Model model;
    Pid_law law;
    int gain_crossings, phase_crossings;
    int picked_gain, picked_phase;               // which of the lists is reported (-1: none)
    double phase_margin, phase_margin_tolerance; // deg, by hand (NaN: the reference's only)
    double gain_margin;                          // dB, by hand (NaN: the reference's only)
};

const Hand_case HAND_CASES[] = {
    // PI k = 1, Ti = T: C(-1) = 1 - 1/2 = 0.5, L(-1) = -1/6: GM 20 log10 6 = 15.563 dB at
    // Nyquist, one period of delay taking the phase to -180 deg exactly there (stable:
    // z^2 - z + 0.5).
    {"phase crossover at Nyquist", {0.5, 0, 0, -0.5, 0, 0}, law_of(0.1, 1.0, 0.1, 0.0), 1, 1, 0, 0,
     NAN, 0, 15.5630},
    // PI k = 1e-4, Ti = 1 s at T = 0.1 s: |L| ~ k (T / Ti) / w T = 1e-5 / w T: crossover at
    // w T = 1e-5, 300 times below the drawn band; the integrator's -90 deg and the lag's -2e-5
    // rad leave PM = 90 deg. At Nyquist C = k (1 - 0.1 / 2), L = -C / 3.
    {"gain crossover far below the band", {0.5, 0, 0, -0.5, 0, 0}, law_of(0.1, 1e-4, 1.0, 0.0),
     1, 1, 0, 0, 90.0, 0.01, 20 * std::log10(3.0 / 1e-4 / (1 - 0.1 / 2))},
    // G = 0.1 z^-1 under k = 1 alone: |L| = 0.1 everywhere, no gain crossover; L(-1) = -0.1 is
    // real and negative: GM 20 dB at Nyquist.
    {"no gain crossover", {0.1, 0, 0, 0, 0, 0}, law_of(0.1, 1.0, 0.0, 0.0), 0, 1, -1, 0, NAN, 0,
     20.0},
    // G = z^-2 under k = 0.5, Ti = T (tests/model/frequency_response_test.cpp): one of each,
    // PM 46.5675 deg, GM 6.0206 dB at w T = pi / 3; L(-1) = 0.5 / 2 > 0: none at Nyquist.
    {"one of each inside the band", {0, 1, 0, 0, 0, 0}, law_of(0.1, 0.5, 0.1, 0.0), 1, 1, 0, 0,
     46.5675, 1e-4, 6.0206},
    // A pole at 0.5 and a pair at 0.9, 45 deg under PI k = 2, Ti = 1 s: |L| falls through 1 at
    // w T = 0.11, climbs back over the pair's resonance and falls again twice (PM about 127,
    // 128 and 4 deg); the phase passes -180 deg right after the last (GM about 1 dB) and comes
    // back to -180 deg at Nyquist (about 28 dB). The last of each is the one that counts.
    {"several crossovers", pole_model(0.1, 0.5, 0.9, M_PI / 4), law_of(0.1, 2.0, 1.0, 0.0), 3, 2,
     2, 0, NAN, 0, NAN},
};

class HandPicked : public ::testing::TestWithParam<Hand_case> {};

TEST_P(HandPicked, AgreeWithHandAndTextbook) {
    const Hand_case& c = GetParam();
    Freq_margins m{};
    ASSERT_EQ(freq_margins(c.model.data(), c.law, &m), 0);
    ASSERT_EQ(m.gain_crossings, c.gain_crossings);
    ASSERT_EQ(m.phase_crossings, c.phase_crossings);
    if (c.picked_gain < 0) {
        EXPECT_EQ(m.gain_crossover, 0.0);
    } else {
        EXPECT_EQ(m.gain_crossover, m.gain_crossing[c.picked_gain].omega);
        EXPECT_EQ(m.phase_margin, m.gain_crossing[c.picked_gain].margin);
    }
    EXPECT_EQ(m.phase_crossover, m.phase_crossing[c.picked_phase].omega);
    EXPECT_EQ(m.gain_margin, m.phase_crossing[c.picked_phase].margin);
    if (!std::isnan(c.phase_margin)) {
        EXPECT_NEAR(m.phase_margin, c.phase_margin, c.phase_margin_tolerance);
    }
    if (!std::isnan(c.gain_margin)) {
        EXPECT_NEAR(m.gain_margin, c.gain_margin, 1e-4);
    }
    EXPECT_TRUE(agree(c.model.data(), c.law));
}

INSTANTIATE_TEST_SUITE_P(Loops, HandPicked, ::testing::ValuesIn(HAND_CASES),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A random third-order model: three real poles or a real one and a pair, radius up to 1.1,
// numerator coefficients within +-1.
void random_model(std::mt19937& rng, double m[6]) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), radius(0.0, 1.1), angle(0.0, M_PI);
    const double p0 = 1.1 * u(rng);
    double s1, s2; // z^2 + s1 z + s2 of the other two poles
    if (rng() % 2 == 0) {
        const double p1 = 1.1 * u(rng), p2 = 1.1 * u(rng);
        s1 = -(p1 + p2);
        s2 = p1 * p2;
    } else {
        const double r = radius(rng), phi = angle(rng);
        s1 = -2 * r * std::cos(phi);
        s2 = r * r;
    }
    for (int i = 0; i < 3; ++i)
        m[i] = u(rng);
    m[3] = s1 - p0;
    m[4] = s2 - p0 * s1;
    m[5] = -p0 * s2;
}

// A law of every kind: P, PI, PD or PID, gains over five decades.
Pid_law random_law(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double T = 0.005 * std::pow(20.0, u(rng));
    const int kind = int(rng() % 4);
    const double Ti = (kind & 1) ? T * std::pow(10.0, 3 * u(rng) - 0.5) : 0.0;
    const double Td = (kind & 2) ? T * std::pow(10.0, 2 * u(rng) - 1) : 0.0;
    Pid_law law = law_of(T, std::pow(10.0, 5 * u(rng) - 3), Ti, Td);
    law.N = 2 + 18 * u(rng);
    return law;
}

TEST(MarginRules, RandomThirdOrderLoopsAgreeWithTheTextbook) {
    std::mt19937 rng(29);
    int agreeing = 0, stable = 0, nyquist = 0, below_band = 0, several = 0;
    for (int i = 0; i < 200; ++i) {
        double m[6];
        random_model(rng, m);
        const Pid_law law = random_law(rng);
        const ::testing::AssertionResult same = agree(m, law);
        EXPECT_TRUE(same) << "loop " << i;
        agreeing += same ? 1 : 0;
        Freq_margins f{};
        freq_margins(m, law, &f);
        stable += f.stable ? 1 : 0;
        nyquist += f.phase_crossings > 0 &&
                   f.phase_crossing[f.phase_crossings - 1].omega * law.T == M_PI;
        below_band += f.gain_crossings > 0 && f.gain_crossing[0].omega * law.T < 1e-3 * M_PI;
        several += f.gain_crossings > 1 || f.phase_crossings > 1;
    }
    EXPECT_EQ(agreeing, 200);
    // The draw covers what the rules are about.
    EXPECT_GE(stable, 40);
    EXPECT_LE(stable, 160);
    EXPECT_GE(nyquist, 20);
    EXPECT_GE(below_band, 5);
    EXPECT_GE(several, 10);
    std::printf("random loops: %d agree, %d stable, %d with a phase crossover at Nyquist, %d with a "
                "gain crossover below the band, %d with several crossovers of a kind\n",
                agreeing, stable, nyquist, below_band, several);
}

} // namespace

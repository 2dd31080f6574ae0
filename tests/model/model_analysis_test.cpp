// Critical gain and tuning, roots, static gain, responses and transfer-function text of the
// model, on the worked examples and on cases built to reach each branch.
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "tests/model/arx_plant.h"
#include "tests/model/independent_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Numerator b1, b2, b3, then denominator a1, a2, a3, for powers z^-1 to z^-3. The poles solve z (z
// - 0.5)(z - 0.7) = 0 and the zero solves 0.05 z + 0.02 = 0, so it lies at -0.4; the expected
// values below rest on these.
constexpr double WORKED[6] = {0.0, 0.05, 0.02, -1.2, 0.35, 0.0};
constexpr double TOLERANCE = 1e-12;

class ModelAnalysis : public ::testing::Test {
  protected:
    // The arx_ calls without a model argument work on state shared by the whole program, so each
    // fixture test starts from the same settings. The period 0.07 and the factors 0.3, 1.0 and
    // 0.125 come back as literals in the expected values: change them together.
    void SetUp() override {
        arx_init();
        arx_setup(50, 0.07);
        arx_set_zn(0.3, 1.0, 0.125);
        arx_adaptive(ARX_ADAPTIVE_OFF);
    }
    // GoogleTest runs this after a failed ASSERT too, so a test that stops early still releases
    // what SetUp started.
    void TearDown() override { arx_free(); }
};

// ---- critical gain ----

TEST_F(ModelAnalysis, WorkedModelTuning) {
    // Gain first, period second. By hand: a pair on the circle beside the real root -0.02 K needs
    // 0.0004 K^2 + 0.074 K - 0.65 = 0, so K = 8.4022. Then 2 cos(theta) = 1.2 + 0.02 K = 1.36804,
    // theta = 0.81754 and the period is 0.07 * 6.283 / theta = 0.53797.
    double critical[2];
    ASSERT_EQ(arx_find_critical(WORKED, critical, nullptr), 0);
    EXPECT_NEAR(0.3 * critical[0], 2.52065, 5e-6);
    EXPECT_NEAR(1.0 * critical[1], 0.53797, 5e-6);
    EXPECT_NEAR(0.125 * critical[1], 0.06725, 5e-6);
}

TEST_F(ModelAnalysis, FindCriticalArguments) {
    EXPECT_EQ(arx_find_critical(nullptr, nullptr, nullptr), 1);
    // Both outputs are optional, whereas a null model is refused with 1.
    EXPECT_EQ(arx_find_critical(WORKED, nullptr, nullptr), 0);
    // A coefficient that is not a number: no finite result, nothing written.
    const double overflow[6] = {0, 1, 0, NAN, 0, 0};
    // The sevens are sentinels: a result written before the failure was noticed would replace
    // them.
    double critical[2] = {7, 7};
    Complex poles[3] = {{7, 7}, {7, 7}, {7, 7}};
    EXPECT_EQ(arx_find_critical(overflow, critical, poles), 2);
    EXPECT_EQ(critical[0], 7);
    EXPECT_EQ(critical[1], 7);
    EXPECT_EQ(poles[2].re, 7);
}

TEST_F(ModelAnalysis, UpdateAnalysesTheResetModel) {
    double y_pred, model[6], critical[2];
    // The expectations below hold only if this first update leaves the model at its reset value,
    // z^-2, which closes the loop as z^3 + K z.
    ASSERT_EQ(arx_update(0.5, 0.0, &y_pred, model, critical), 0);
    // z^3 + K z at K = 1: z (z^2 + 1), a pair at +-j, a quarter turn per period (4 Ts, with
    // the period constant 6.283 in place of 2 pi).
    const double Tkrit = 4 * 0.07 * 6.283 / (2 * M_PI);
    EXPECT_EQ(critical[0], 1.0);
    // The tolerance tells the two constants apart: with 2 pi the period would be 0.28, about 8e-6
    // more than with 6.283.
    EXPECT_NEAR(critical[1], Tkrit, 1e-15);
    Complex poles[3];
    arx_get_crit_poles(poles);
    // The critical poles come with the pair first, positive imaginary part leading, and the real
    // pole last. arx_poly_roots puts the real root first, so the two orders must not be mixed up.
    EXPECT_NEAR(poles[0].re, 0.0, 1e-15);
    EXPECT_EQ(poles[0].im, 1.0);
    EXPECT_NEAR(poles[1].re, 0.0, 1e-15);
    EXPECT_EQ(poles[1].im, -1.0);
    EXPECT_EQ(poles[2].re, 0.0);
    EXPECT_EQ(poles[2].im, 0.0);
    arx_get_crit_poles(nullptr);

    double k = -1, Ti = -1, Td = -1;
    // Each setting is a factor from SetUp times the critical point of the last update: 0.3 * 1,
    // 1.0 * Tkrit and 0.125 * Tkrit.
    arx_zn_tune(&k, &Ti, &Td);
    EXPECT_NEAR(k, 0.3, 1e-15);
    EXPECT_NEAR(Ti, Tkrit, 1e-15);
    EXPECT_NEAR(Td, 0.125 * Tkrit, 1e-15);
    arx_zn_tune(nullptr, nullptr, nullptr);
    // Factors are accepted one by one: NaN and infinity leave 0.3 and 1.0 in force while 0.5
    // replaces 0.125. Td grows from about 0.035 to 0.14 without another update, so tuning applies
    // the factors when it is called.
    arx_set_zn(NAN, INFINITY, 0.5);
    arx_zn_tune(&k, &Ti, &Td);
    EXPECT_NEAR(k, 0.3, 1e-15);
    EXPECT_NEAR(Ti, Tkrit, 1e-15);
    EXPECT_NEAR(Td, 0.5 * Tkrit, 1e-15);
}

TEST_F(ModelAnalysis, AdaptiveFlag) {
    struct Step {
        int flag;
        int returned;
    };
    // The call returns the flag as it was before the call, and a negative argument only reads it:
    // setting 1 returns 0, the next -1 returns 1, and -5 changes nothing. The rows depend on each
    // other, so their order matters.
    const Step steps[] = {{-1, 0}, {1, 0}, {-1, 1}, {-5, 1}, {0, 1}, {-1, 0}};
    for (const Step& s : steps)
        EXPECT_EQ(arx_adaptive(s.flag), s.returned) << s.flag;
    arx_adaptive(1);
    EXPECT_EQ(arx_is_adaptive(), 1);
    // Asked twice because reading the flag must not clear it.
    EXPECT_EQ(arx_is_adaptive(), 1);
}

// ---- roots ----

struct Roots_case {
    const char* name;
    double coefficients[4];
    int count;
    Complex roots[3];
};

// Coefficients run from z^3 down to the constant, and leading zeros lower the degree. Roots are
// compared by position, so the table also fixes the solver's order: three distinct real roots come
// largest, smallest, middle (0.5, -0.1, 0.2), and a complex pair follows the real root with its
// positive imaginary part first.
const Roots_case ROOTS_CASES[] = {
    {"three real", {1, -0.6, 0.03, 0.01}, 3, {{0.5, 0}, {-0.1, 0}, {0.2, 0}}},
    {"one real, complex pair", {1, -1, 0.5, 0}, 3, {{0, 0}, {0.5, 0.5}, {0.5, -0.5}}},
    {"triple", {1, -1.5, 0.75, -0.125}, 3, {{0.5, 0}, {0.5, 0}, {0.5, 0}}},
    {"triple at 0", {1, 0, 0, 0}, 3, {{0, 0}, {0, 0}, {0, 0}}},
    {"worked poles", {1, -1.2, 0.35, 0}, 3, {{0.7, 0}, {0, 0}, {0.5, 0}}},
    {"scaled cubic", {2, -1.2, 0.06, 0.02}, 3, {{0.5, 0}, {-0.1, 0}, {0.2, 0}}},
    {"quadratic", {0, 1, -0.3, 0.02}, 2, {{0.2, 0}, {0.1, 0}, {}}},
    {"quadratic, imaginary", {0, 1, 0, 1}, 2, {{0, 1}, {0, -1}, {}}},
    {"linear", {0, 0, 2, -1}, 1, {{0.5, 0}, {}, {}}},
    {"constant", {0, 0, 0, 5}, 0, {}},
    {"zero", {0, 0, 0, 0}, 0, {}},
    // F underflows in its cube: without care the trigonometric form divides 0 by 0.
    {"vanishing depressed terms", {1, 0, -3e-110, 0}, 3, {{0, 0}, {0, 0}, {0, 0}}},
};

TEST(ModelRoots, TableOfBranches) {
    for (const Roots_case& c : ROOTS_CASES) {
        SCOPED_TRACE(c.name);
        Complex roots[3] = {{9, 9}, {9, 9}, {9, 9}};
        int count = -1;
        arx_poly_roots(c.coefficients, roots, &count);
        // Fatal on a mismatch, since the count bounds the loops over the arrays of three below.
        ASSERT_EQ(count, c.count);
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(roots[i].re, c.roots[i].re, 1e-9) << "root " << i;
            EXPECT_NEAR(roots[i].im, c.roots[i].im, 1e-9) << "root " << i;
        }
        // Entries past the count keep their sentinel: a quadratic fills two and leaves the third
        // at 9.
        for (int i = count; i < 3; ++i)
            EXPECT_EQ(roots[i].re, 9) << "entry beyond the count";
    }
}

TEST(ModelRoots, NullPointersLeaveEverything) {
    const double cubic[4] = {1, -0.6, 0.03, 0.01};
    Complex roots[3] = {{9, 9}, {9, 9}, {9, 9}};
    int count = -1;
    arx_poly_roots(nullptr, roots, &count);
    // Roots and count are written together or not at all: without room for the roots the count
    // stays -1, and without a count the roots stay 9.
    arx_poly_roots(cubic, nullptr, &count);
    EXPECT_EQ(count, -1);
    arx_poly_roots(cubic, roots, nullptr);
    EXPECT_EQ(roots[0].re, 9);
}

TEST(ModelRoots, ModelPolesAndZeros) {
    struct Case {
        const double* model;
        Complex poles[3];
        int zero_count;
        double zero;
    };
    // Zeros are the roots of b1 z^2 + b2 z + b3. With b1 = 0 that is linear: -0.02 / 0.05 = -0.4
    // for the worked model, and 0 for the reset model, whose numerator is just z.
    const Case cases[] = {{WORKED, {{0.7, 0}, {0, 0}, {0.5, 0}}, 1, -0.4},
                          {ARX_RESET_MODEL, {{0, 0}, {0, 0}, {0, 0}}, 1, 0.0}};
    for (const Case& c : cases) {
        Complex poles[3], zeros[3];
        int pole_count = -1, zero_count = -1;
        arx_model_roots(c.model, poles, &pole_count, zeros, &zero_count);
        ASSERT_EQ(pole_count, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(poles[i].re, c.poles[i].re, 1e-10);
        ASSERT_EQ(zero_count, c.zero_count);
        EXPECT_NEAR(zeros[0].re, c.zero, 1e-15);
    }
    // Only b3 is set, so the numerator is a constant and has no root.
    const double no_zero[6] = {0, 0, 0.3, -0.5, 0, 0};
    Complex poles[3], zeros[3];
    int pole_count = -1, zero_count = -1;
    // Poles and zeros are two independent pairs of array and count: a null in one pair skips that
    // pair alone.
    arx_model_roots(no_zero, nullptr, &pole_count, zeros, &zero_count);
    EXPECT_EQ(pole_count, -1);
    EXPECT_EQ(zero_count, 0);
    arx_model_roots(no_zero, poles, &pole_count, zeros, nullptr);
    EXPECT_EQ(pole_count, 3);
    arx_model_roots(nullptr, poles, &pole_count, zeros, &zero_count);
}

TEST_F(ModelAnalysis, PublishedPolesAndZeros) {
    // All outputs may be null; the poles and zeros are still published for arx_get_pz to read.
    ASSERT_EQ(arx_update(0.0, 0.0, nullptr, nullptr, nullptr), 0);
    Complex poles[3], zeros[3];
    int pole_count = -1, zero_count = -1;
    arx_get_pz(poles, &pole_count, zeros, nullptr);
    EXPECT_EQ(pole_count, 3);
    EXPECT_EQ(zero_count, -1); // the zeros pair was not complete
    pole_count = -1;
    arx_get_pz(nullptr, &pole_count, zeros, &zero_count);
    EXPECT_EQ(pole_count, -1);
    EXPECT_EQ(zero_count, 1);
    EXPECT_EQ(zeros[0].re, 0.0);
    // Filled by the first arx_get_pz call; the second was given no array for the poles.
    EXPECT_EQ(poles[0].re, 0.0);
}

// Largest distance after the best matching of the two root sets.
double multiset_distance(const Complex roots[3], std::array<std::complex<double>, 3> other) {
    // Must start sorted: next_permutation stops after the last ordering, so any other start would
    // skip some of the six pairings.
    std::array<int, 3> order = {0, 1, 2};
    double best = INFINITY;
    do {
        double worst = 0;
        // A pairing is as bad as its worst root, and the best pairing counts. The two finders list
        // roots in different orders, so comparing by position would fail on equal sets.
        for (int i = 0; i < 3; ++i)
            worst = std::max(
                worst, std::abs(std::complex<double>(roots[i].re, roots[i].im) - other[order[i]]));
        best = std::min(best, worst);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

TEST(ModelRoots, CardanoAgreesWithDurandKernerOnRandomCubics) {
    // The fixed seed repeats the same cubics on each run of one build. The standard library may
    // choose how its distributions turn raw numbers into values, so the counts at the end are
    // loose bounds.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coefficient(-2.0, 2.0), leading(0.2, 2.0),
        root(-1.0, 1.0);
    int real_sets = 0, complex_sets = 0, compared = 0;
    for (int n = 0; n < 4000; ++n) {
        double c[4];
        if (n % 2) { // random coefficients: mostly a complex pair
            // The leading coefficient is at least 0.2 in size, so the polynomial stays a true
            // cubic.
            c[0] = leading(random) * (random() % 2 ? 1 : -1);
            for (int i = 1; i < 4; ++i)
                c[i] = coefficient(random);
        } else { // three random real roots: the trigonometric branch
            // Coefficients from the roots: c0 times 1, minus their sum, the sum of their pairwise
            // products, and minus their product.
            const double r0 = root(random), r1 = root(random), r2 = root(random);
            c[0] = leading(random);
            c[1] = -c[0] * (r0 + r1 + r2);
            c[2] = c[0] * (r0 * r1 + r0 * r2 + r1 * r2);
            c[3] = -c[0] * r0 * r1 * r2;
        }
        const auto expected = durand_kerner(c);
        double separation = INFINITY, scale = 1;
        for (int i = 0; i < 3; ++i) {
            scale = std::max(scale, std::abs(expected[i]));
            for (int j = i + 1; j < 3; ++j)
                separation = std::min(separation, std::abs(expected[i] - expected[j]));
        }
        if (separation < 1e-3 * scale) continue; // close roots: neither finder is precise
        Complex roots[3];
        int count = 0;
        arx_poly_roots(c, roots, &count);
        ASSERT_EQ(count, 3);
        ++compared;
        ASSERT_LT(multiset_distance(roots, expected), 1e-7 * scale)
            << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        // Entry 1 tells the branches apart, because a pair occupies entries 1 and 2 after the real
        // root. The two must be exact conjugates, not merely close.
        const bool pair = std::fabs(roots[1].im) > 1e-9 * scale;
        if (pair) {
            ++complex_sets;
            EXPECT_EQ(roots[0].im, 0.0);
            EXPECT_GT(roots[1].im, 0.0);
            EXPECT_EQ(roots[2].re, roots[1].re);
            EXPECT_EQ(roots[2].im, -roots[1].im);
        } else {
            ++real_sets;
        }
    }
    // These floors keep the skip above from emptying the test, and show that both branches of the
    // solver were reached.
    EXPECT_GT(compared, 3800);
    EXPECT_GT(real_sets, 1500);
    EXPECT_GT(complex_sets, 1000);
}

// ---- static gain ----

TEST_F(ModelAnalysis, StaticGain) {
    struct Case {
        double model[6];
        double gain;
    };
    // The gain is (b1 + b2 + b3) / (1 + a1 + a2 + a3): 0.07 / (1 - 1.2 + 0.35) = 0.07 / 0.15 for
    // the worked model. A result of 0 is ambiguous: it stands for no finite gain as well as for a
    // true zero, as in the last case.
    const Case cases[] = {
        {{0, 0.05, 0.02, -1.2, 0.35, 0}, 0.07 / 0.15},
        {{0, 1, 0, 0, 0, 0}, 1.0},
        {{0, 1, 0, -1, 0, 0}, 0.0},      // denominator exactly 0
        {{0, 1, 0, -1, 1e-320, 0}, 0.0}, // gain overflows
        {{0, 0, 0, 0, 0, 0}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(arx_dc_gain_of(c.model), c.gain, 1e-15);
    EXPECT_EQ(arx_dc_gain_of(nullptr), 0.0);
    arx_reset(1);
    EXPECT_EQ(arx_dc_gain(), 1.0);
}

// ---- responses ----

TEST(ModelResponse, StepAndImpulseOfTheWorkedModels) {
    struct Case {
        const double* model;
        unsigned kind;
        double amplitude;
        std::vector<double> expected;
    };
    // Kind 1 is a step and kind 2 an impulse. The worked step follows y(k) = 1.2 y(k-1) - 0.35
    // y(k-2) + 0.05 u(k-2) + 0.02 u(k-3): 0.05, then 0.06 + 0.07 = 0.13, then 0.156 - 0.0175 +
    // 0.07 = 0.2085.
    const Case cases[] = {
        {WORKED, 1, 1.0, {0, 0, 0.05, 0.13, 0.2085, 0.2747, 0.326665}},
        {WORKED, 2, 1.0, {0, 0, 0.05, 0.08, 0.0785, 0.0662}},
        {WORKED, 1, 2.0, {0, 0, 0.1, 0.26, 0.417, 0.5494, 0.65333}},
        {ARX_RESET_MODEL, 1, 1.0, {0, 0, 1, 1, 1, 1}},
        {ARX_RESET_MODEL, 2, 1.0, {0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> out(c.expected.size(), -7);
        ASSERT_EQ(
            arx_simulate(c.model, &c.amplitude, out.data(), static_cast<int>(out.size()), c.kind),
            0);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-12) << "kind " << c.kind << " sample " << i;
    }
}

TEST(ModelResponse, InputSequenceMatchesStepAndImpulse) {
    const int n = 40;
    std::vector<double> ones(n, 1.0), pulse(n, 0.0), a(n), b(n);
    pulse[0] = 1.0;
    ASSERT_EQ(arx_simulate(WORKED, ones.data(), a.data(), n, 0), 0);
    ASSERT_EQ(arx_simulate(WORKED, ones.data(), b.data(), n, 1), 0);
    // Exact equality: kind 0, fed a whole input sequence, must give the same bits as the built-in
    // step, not just close values.
    EXPECT_EQ(a, b);
    ASSERT_EQ(arx_simulate(WORKED, pulse.data(), a.data(), n, 0), 0);
    ASSERT_EQ(arx_simulate(WORKED, pulse.data(), b.data(), n, 2), 0);
    EXPECT_EQ(a, b);
}

TEST(ModelResponse, BadArgumentsWriteNothing) {
    const double one = 1.0;
    double out[4] = {-7, -7, -7, -7};
    EXPECT_EQ(arx_simulate(WORKED, &one, out, 4, 3), 1);
    EXPECT_EQ(arx_simulate(nullptr, &one, out, 4, 1), 1);
    EXPECT_EQ(arx_simulate(WORKED, nullptr, out, 4, 1), 1);
    EXPECT_EQ(arx_simulate(WORKED, &one, nullptr, 4, 1), 1);
    EXPECT_EQ(arx_simulate(WORKED, &one, out, -1, 1), 1);
    // Zero samples is a valid request that succeeds and writes nothing, unlike a negative count.
    EXPECT_EQ(arx_simulate(WORKED, &one, out, 0, 1), 0);
    for (double v : out)
        EXPECT_EQ(v, -7);
}

TEST(ModelResponse, UnstableModelSaturatesInsteadOfOverflowing) {
    const double unstable[6] = {0, 1, 0, -3, 0, 0}; // pole at 3
    const double one = 1.0;
    // The step response is (3^(k-1) - 1) / 2, that is 1, 4, 13 and so on, which passes DBL_MAX
    // near sample 650. The remaining samples check that the output stays at the limit and never
    // falls back or turns into NaN.
    std::vector<double> out(2000);
    ASSERT_EQ(arx_simulate(unstable, &one, out.data(), 2000, 1), 0);
    for (double v : out)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(out.back(), DBL_MAX);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

// ---- transfer-function text ----

TEST(ModelText, WorkedModelInBothForms) {
    struct Case {
        int form;
        const char* text;
    };
    // Only form 1 gives the coefficient lists; 0 and 7 both give the expression in z. Coefficients
    // have five decimals, the period three.
    const Case cases[] = {
        {1, "Fz = tf([0 0.00000 0.05000 0.02000],[1 -1.20000 0.35000 0.00000],0.070)"},
        {0, "z = tf('z',0.070)\nFz = (+0.00000*z^-1+0.05000*z^-2+0.02000*z^-3)/"
            "(1-1.20000*z^-1+0.35000*z^-2+0.00000*z^-3)"},
        {7, "z = tf('z',0.070)\nFz = (+0.00000*z^-1+0.05000*z^-2+0.02000*z^-3)/"
            "(1-1.20000*z^-1+0.35000*z^-2+0.00000*z^-3)"},
    };
    for (const Case& c : cases) {
        char text[ARX_TF_TEXT_SIZE];
        ASSERT_EQ(arx_tf_text_of(WORKED, 0.07, text, c.form), 0);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(arx_tf_text_of(WORKED, 0.07, nullptr, 1), 1);
    EXPECT_EQ(arx_tf_text(nullptr, 1), 1);
}

TEST_F(ModelAnalysis, TextOfTheShownModel) {
    // The text takes its model from this reset and its period, 0.070, from the fixture's setup.
    arx_reset(1);
    char text[ARX_TF_TEXT_SIZE];
    ASSERT_EQ(arx_tf_text(text, 1), 0);
    EXPECT_STREQ(text, "Fz = tf([0 0.00000 1.00000 0.00000],[1 0.00000 0.00000 0.00000],0.070)");
}

// Same text as printf's conversions in the C locale, for ordinary values of any sign.
TEST(ModelText, MatchesPrintfConversions) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> exponent(-8, 8);
    for (int n = 0; n < 500; ++n) {
        double m[6];
        // Sizes run from 1e-8 to 1e8 with either sign, so values that round to zero occur too, and
        // a negative one must print as -0.00000.
        for (double& v : m)
            v = std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1);
        // Puts an exact zero in each coefficient in turn, positive for six trials and then
        // negative for six, since printf keeps the sign of -0.0.
        m[n % 6] = n % 12 < 6 ? 0.0 : -0.0;
        const double Ts = std::pow(10.0, exponent(random) / 4);
        char text[ARX_TF_TEXT_SIZE], expected[4096];
        std::snprintf(expected, sizeof expected,
                      "Fz = tf([0 %.5f %.5f %.5f],[1 %.5f %.5f %.5f],%.3f)", m[0], m[1], m[2], m[3],
                      m[4], m[5], Ts);
        ASSERT_EQ(arx_tf_text_of(m, Ts, text, 1), 0);
        ASSERT_STREQ(text, expected);
        std::snprintf(expected, sizeof expected,
                      "z = tf('z',%.3f)\nFz = (%+.5f*z^-1%+.5f*z^-2%+.5f*z^-3)/"
                      "(1%+.5f*z^-1%+.5f*z^-2%+.5f*z^-3)",
                      Ts, m[0], m[1], m[2], m[3], m[4], m[5]);
        ASSERT_EQ(arx_tf_text_of(m, Ts, text, 0), 0);
        ASSERT_STREQ(text, expected);
    }
}

TEST(ModelText, NeverWritesPastTheBuffer) {
    struct Case {
        double value;
        double Ts;
        int result;
    };
    // Result 2 means the text was cut. Six coefficients of 1e300 take 307 characters each and do
    // not fit, while six of 1e100 at 107 each do. NaN and infinity print short and count as
    // success.
    const Case cases[] = {{1e300, 1e300, 2},
                          {-DBL_MAX, 0.07, 2},
                          {NAN, NAN, 0},
                          {INFINITY, -INFINITY, 0},
                          {1e100, 0.07, 0}};
    for (const Case& c : cases) {
        for (int form : {0, 1}) {
            const double m[6] = {c.value, c.value, c.value, c.value, c.value, c.value};
            // The 64 extra bytes are a guard zone: any X changed there reveals a write beyond the
            // size the function may use.
            std::vector<char> buffer(ARX_TF_TEXT_SIZE + 64, 'X');
            EXPECT_EQ(arx_tf_text_of(m, c.Ts, buffer.data(), form), c.result) << c.value;
            const std::size_t length = std::strlen(buffer.data());
            EXPECT_LT(length, static_cast<std::size_t>(ARX_TF_TEXT_SIZE));
            if (c.result == 2) {
                // A cut text fills the buffer to its last byte, which holds the terminator, so it
                // is still a valid string.
                EXPECT_EQ(length, static_cast<std::size_t>(ARX_TF_TEXT_SIZE - 1));
            }
            for (std::size_t i = ARX_TF_TEXT_SIZE; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 'X') << "written past the buffer at " << i;
        }
    }
}

} // namespace

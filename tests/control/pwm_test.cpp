#include "control/pwm.h"
#include "tests/control/bad_buffer_case.h"
#include "tests/control/signal_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

using Buffer = std::vector<uint8_t>;

Buffer generate(int frames, int rate) {
    Buffer b(2 * size_t(std::max(frames, 1)), 0xAA);
    EXPECT_EQ(pwm_generate(b.data(), frames, rate), 0);
    b.resize(2 * size_t(frames));
    return b;
}

std::set<int> levels(const Buffer& b) {
    return std::set<int>(b.begin(), b.end());
}

double duty() {
    double d = -1.0;
    pwm_get_duty(&d);
    return d;
}

struct Level_case {
    int duty; // units of 1/8192
    int low;
    int high;
};

class PwmLevels : public testing::TestWithParam<Level_case> {};

// 10 Hz at 8000 Hz: one period is 820 samples, so 1000 frames show both levels even at the
// extreme duties (the forced low and high samples at the start of a period).
TEST_P(PwmLevels, DutyChoosesLevelsAroundTheMid) {
    const Level_case& c = GetParam();
    pwm_init();
    pwm_set_freq(10);
    pwm_set_duty(c.duty / 8192.0);
    EXPECT_EQ(duty(), c.duty / 8192.0);
    EXPECT_EQ(levels(generate(1000, 8000)), (std::set<int>{c.low, c.high}));
}

INSTANTIATE_TEST_SUITE_P(Table, PwmLevels,
                         testing::Values(Level_case{1, 112, 255}, Level_case{2048, 86, 255},
                                         Level_case{4095, 1, 255}, Level_case{4096, 0, 255},
                                         Level_case{6144, 0, 170}, Level_case{8191, 0, 144}));

struct Duty_case {
    double given;
    int units;
};

class PwmDutyClamp : public testing::TestWithParam<Duty_case> {};

TEST_P(PwmDutyClamp, TruncatesThenClampsToOneTo8191) {
    pwm_set_duty(GetParam().given);
    EXPECT_EQ(duty(), GetParam().units / 8192.0);
}

INSTANTIATE_TEST_SUITE_P(Values, PwmDutyClamp,
                         testing::Values(Duty_case{0.5, 4096}, Duty_case{1.2, 8191},
                                         Duty_case{-0.3, 1}, Duty_case{0.0, 1},
                                         Duty_case{0.9999, 8191}, Duty_case{0.00005, 1},
                                         Duty_case{0.3, 2457}, Duty_case{1e300, 8191},
                                         Duty_case{-1e300, 1},
                                         Duty_case{std::numeric_limits<double>::infinity(), 8191},
                                         Duty_case{std::numeric_limits<double>::quiet_NaN(), 1}));

// pwm_init restores phase 0, half duty, no inversion and the silent levels: a new run does not
// replay the last run's duty before its first one.
TEST(Pwm, InitResetsPhaseDutyInvertAndLevels) {
    pwm_set_freq(10);
    pwm_set_duty(0.3); // levels 74 and 255
    pwm_set_invert(1);
    generate(123, 8000);
    pwm_init();
    EXPECT_EQ(duty(), 0.5);
    for (uint8_t sample : generate(1000, 8000))
        ASSERT_EQ(sample, 128);
    pwm_init();
    pwm_set_duty(0.3);
    // Step 10: high while the phase is below 2457 (samples 0..245), the period wraps after
    // sample 819, sample 820 is forced low and the next period is high from 821 on.
    const Buffer b = generate(1000, 8000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(b[2 * i], i < 246 || i >= 821 ? 255 : 74) << i;
}

// 480 Hz at 48 kHz: 101.14 samples a period, of which duty 0.5 makes 50.57 high less the forced
// low one, 49.0 %; the balanced wave has 50.57 high, exactly half. Counted over a second.
TEST(Pwm, BalancedWaveHasAMeanOfExactlyOneHalf) {
    pwm_init();
    pwm_set_freq(480);
    const auto highs = [] {
        int n = 0;
        const Buffer b = generate(48000, 48000);
        for (int i = 0; i < 48000; ++i)
            n += b[2 * i] == 255;
        return n;
    };
    pwm_set_duty(0.5);
    EXPECT_NEAR(highs(), 0.4901 * 48000, 60);
    pwm_set_balanced();
    EXPECT_NEAR(highs(), 24000, 60);
    EXPECT_EQ(duty(), 0.5);
    pwm_set_duty(0.5);
    EXPECT_NEAR(highs(), 0.4901 * 48000, 60) << "a duty ends the balanced wave";
}

TEST(Pwm, GetDutyWithoutPlaceDoesNothing) {
    pwm_set_duty(0.25);
    pwm_get_duty(nullptr);
    EXPECT_EQ(duty(), 0.25);
}

// 480 Hz at 48 kHz: step 81, a period every 101 or 102 samples, each opening low, high.
TEST(Pwm, PatternAt480HzOf48kHz) {
    pwm_init();
    pwm_set_freq(480);
    pwm_set_duty(0.5);
    const int n = 2000;
    const Buffer b = generate(n, 48000);
    int period_start = -1;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(b[2 * i], b[2 * i + 1]) << "both channels carry the same wave";
        const bool starts = i > 0 && (i * 81) / 8192 != ((i - 1) * 81) / 8192;
        const bool second = i > 1 && (i - 1) * 81 / 8192 != (i - 2) * 81 / 8192;
        const int expected = starts ? 0 : second ? 255 : (i * 81) % 8192 < 4096 ? 255 : 0;
        ASSERT_EQ(b[2 * i], expected) << "sample " << i;
        if (starts) {
            if (period_start >= 0) {
                EXPECT_TRUE(i - period_start == 101 || i - period_start == 102);
            }
            period_start = i;
        }
    }
}

TEST(Pwm, InvertTurnsEverySampleUpsideDown) {
    pwm_init();
    pwm_set_freq(480);
    pwm_set_duty(0.3);
    const Buffer plain = generate(500, 48000);
    pwm_init();
    pwm_set_invert(1);
    pwm_set_duty(0.3);
    const Buffer inverted = generate(500, 48000);
    for (size_t j = 0; j < plain.size(); ++j)
        ASSERT_EQ(inverted[j], 255 - plain[j]);

    pwm_set_duty(0.5);
    EXPECT_EQ(levels(generate(500, 48000)), (std::set<int>{0, 255}));
}

class PwmStepZero : public testing::TestWithParam<int> {};

// 10 Hz at 96 or 192 kHz: step 0, the phase stands still at its level.
TEST_P(PwmStepZero, PhaseStandsStill) {
    pwm_init();
    pwm_set_freq(10);
    pwm_set_duty(0.5);
    EXPECT_EQ(levels(generate(5000, GetParam())), std::set<int>{255});
    EXPECT_EQ(levels(generate(5000, GetParam())), std::set<int>{255});
}

INSTANTIATE_TEST_SUITE_P(Rates, PwmStepZero, testing::Values(96000, 192000));

// At 10000 Hz and 8000 Hz the wave is its 2000 Hz alias: a period of 4 samples, low (forced),
// high (forced), low, low; the phase stays within one period.
TEST(Pwm, FrequencyAboveTheRateGivesItsAlias) {
    pwm_init();
    pwm_set_freq(10000);
    pwm_set_duty(0.5);
    const Buffer b = generate(400, 8000);
    const uint8_t head[4] = {255, 255, 0, 0};
    const uint8_t period[4] = {0, 255, 0, 0};
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(b[2 * i], i < 4 ? head[i] : period[i % 4]) << i;
}

struct Fast_case {
    int freq;
    int rate;
};

class PwmAtOrAboveRate : public testing::TestWithParam<Fast_case> {};

TEST_P(PwmAtOrAboveRate, StaysAValidWaveAcrossBuffers) {
    const Fast_case& c = GetParam();
    pwm_init();
    pwm_set_freq(c.freq);
    pwm_set_duty(0.7);
    Ref_pwm ref;
    ref.freq = c.freq;
    ref_pwm_set_duty(ref, 0.7);
    for (int i = 0; i < 5; ++i) {
        const Buffer b = generate(997, c.rate);
        Buffer expected(b.size());
        ref_pwm_generate(ref, expected.data(), 997, c.rate);
        ASSERT_EQ(b, expected);
        for (int v : levels(b))
            EXPECT_TRUE(v == 0 || v == 182) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PwmAtOrAboveRate,
                         testing::Values(Fast_case{8000, 8000}, Fast_case{10000, 8000},
                                         Fast_case{11025, 11025}, Fast_case{10000, 11025},
                                         Fast_case{16000, 8000}, Fast_case{2000000, 44100},
                                         Fast_case{-480, 48000}));

class PwmBadGenerate : public testing::TestWithParam<Bad_buffer_case> {};

// A refused call leaves the phase where it was: the wave runs on as if it never happened.
TEST_P(PwmBadGenerate, ReturnsOneAndKeepsThePhase) {
    const Bad_buffer_case& c = GetParam();
    pwm_init();
    pwm_set_freq(480);
    pwm_set_duty(0.4);
    const Buffer whole = generate(100, 48000);
    pwm_init();
    pwm_set_duty(0.4);
    Buffer parts = generate(37, 48000);
    Buffer scratch(16, 0x55);
    EXPECT_EQ(pwm_generate(c.data ? scratch.data() : nullptr, c.frames, c.rate), 1);
    EXPECT_EQ(scratch, Buffer(16, 0x55));
    const Buffer rest = generate(63, 48000);
    parts.insert(parts.end(), rest.begin(), rest.end());
    EXPECT_EQ(parts, whole);
}

INSTANTIATE_TEST_SUITE_P(Arguments, PwmBadGenerate,
                         testing::Values(Bad_buffer_case{"NoData", false, 8, 48000},
                                         Bad_buffer_case{"NegativeFrames", true, -8, 48000},
                                         Bad_buffer_case{"ZeroRate", true, 8, 0},
                                         Bad_buffer_case{"NegativeRate", true, 8, -48000}),
                         bad_buffer_case_name);

TEST(Pwm, ZeroFramesWriteNothing) {
    Buffer b(4, 0x55);
    EXPECT_EQ(pwm_generate(b.data(), 0, 48000), 0);
    EXPECT_EQ(b, Buffer(4, 0x55));
}

// Random duties, frequencies, rates, inversions and buffer splits against the per-sample rule.
TEST(Pwm, MatchesPlainReferenceExactlyOnRandomSequences) {
    std::mt19937 rng(777);
    const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
    pwm_init();
    Ref_pwm ref; // as pwm_init leaves the wave
    pwm_set_freq(0);
    pwm_set_duty(0.5);
    ref_pwm_set_duty(ref, 0.5);
    for (int i = 0; i < 3000; ++i) {
        switch (rng() % 4) {
        case 0: {
            const double d = std::uniform_real_distribution<double>(-0.1, 1.1)(rng);
            pwm_set_duty(d);
            ref_pwm_set_duty(ref, d);
            break;
        }
        case 1: {
            const int f = rng() % 8 == 0 ? int(rng() % 300000) : 10 + int(rng() % 9991);
            pwm_set_freq(f);
            ref.freq = f;
            break;
        }
        case 2: {
            const int inv = int(rng() % 2);
            pwm_set_invert(inv);
            ref.invert = inv;
            break;
        }
        default:
            break;
        }
        const int frames = rng() % 10 == 0 ? int(rng() % 20000) : int(rng() % 300);
        const int rate = rates[rng() % 7];
        const Buffer b = generate(frames, rate);
        Buffer expected(b.size());
        ref_pwm_generate(ref, expected.data(), frames, rate);
        ASSERT_EQ(b, expected) << "round " << i;
    }
}

} // namespace

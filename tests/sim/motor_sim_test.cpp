// The virtual motor seen from its two sample streams: a PWM wave in, the encoder tracks out.
#include "control/encoder.h"
#include "sim/motor_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// At 48000 samples per second this gives a period of 100 samples, at 192000 it gives 400, and at
// 8000 the 16.67 is rounded to 17.
constexpr int pwm_hz = 480;

// Feeds the plant a PWM wave whose levels keep the mean at 128 (each level at least 16 steps
// away from it), with at least one high and one low sample in every period, as the line
// output carries it; collects the encoder tracks it returns.
struct Rig {
    Motor_sim sim{};
    int fs;
    // Carries on across calls, silence included, so consecutive drive calls continue the same PWM
    // phase without a jump.
    int64_t position = 0;         // samples since the wave started
    std::vector<uint8_t> encoder; // line input of the last call, stereo frames
    std::vector<double> speeds;   // motor speed after every millisecond of the last call

    // Uses EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    explicit Rig(int rate, int bipolar = 0, double amplitude = 100.0) : fs(rate) {
        Motor_params p;
        motor_sim_defaults(&p);
        p.bipolar = bipolar;
        p.amplitude = amplitude;
        EXPECT_EQ(motor_sim_init(&sim, &p, rate), 0);
    }

    // The level farther from 128 is pinned to a rail and the other is solved for the mean. For
    // duty 0.25, high stays 255 and low becomes 128 - 128 * 0.25 / 0.75 = 85; for duty 0.75, low
    // is 0 and high is 170.
    void drive(double duty, double seconds) {
        int low = 255;
        int high = 255;
        if (duty >= 0.5) {
            low = 0;
            high = static_cast<int>(128.0 + 128.0 * (1.0 - duty) / duty);
        } else {
            low = static_cast<int>(128.0 - 128.0 * duty / (1.0 - duty));
        }
        // Near the extremes the solved level approaches 128 and is pushed away to 112 or 144. The
        // upper bound also matters: duty 0.5 solves to 256, which would wrap to 0 in a byte.
        low = std::min(low, 112);
        high = std::clamp(high, 144, 255);
        int period = static_cast<int>(std::lround(static_cast<double>(fs) / pwm_hz));
        // At 48 kHz, duty 0 still gets 1 high sample in 100 and duty 1 gets 99, so the wave always
        // has edges.
        int64_t highs = std::clamp<int64_t>(std::lround(duty * period), 1, period - 1);
        run([&](int64_t n) { return static_cast<uint8_t>(n % period < highs ? high : low); },
            seconds);
    }

    void silence(uint8_t level, double seconds) {
        run([&](int64_t) { return level; }, seconds);
    }

    // Runs the plant in 1 ms chunks, 48 frames at 48 kHz, and records the speed after each. The
    // rate should be a multiple of 1000 for a chunk to last exactly 1 ms. The recordings are
    // cleared at the start but the plant state is not, so a test settles the motor with one call
    // and measures with the next.
    template <typename Wave> void run(Wave wave, double seconds) {
        int chunk = fs / 1000;
        int64_t chunks = std::llround(seconds * 1000.0);
        std::vector<uint8_t> out(2 * chunk);
        std::vector<uint8_t> in(2 * chunk);
        encoder.clear();
        speeds.clear();
        for (int64_t c = 0; c < chunks; ++c) {
            for (int f = 0; f < chunk; ++f)
                out[2 * f] = out[2 * f + 1] = wave(position++);
            motor_sim_run(&sim, out.data(), in.data(), chunk);
            encoder.insert(encoder.end(), in.begin(), in.end());
            speeds.push_back(motor_sim_speed(&sim));
        }
    }

    // The mean is signed, so backward rotation comes out negative; it covers the last call only.
    double mean_speed() const {
        double sum = 0.0;
        for (double s : speeds)
            sum += s;
        return speeds.empty() ? 0.0 : sum / speeds.size();
    }
};

// Frames where a track rises through 128 + 16 after having been below 128 - 16, as the
// decoder's threshold sees them.
std::vector<size_t> rising_edges(const std::vector<uint8_t>& stereo, int channel) {
    std::vector<size_t> frames;
    bool armed = false;
    for (size_t f = 0; 2 * f + 1 < stereo.size(); ++f) {
        int v = stereo[2 * f + channel];
        if (v <= 128 - 16) armed = true;
        if (armed && v >= 128 + 16) {
            frames.push_back(f);
            armed = false;
        }
    }
    return frames;
}

Motor_params defaults() {
    Motor_params p;
    motor_sim_defaults(&p);
    return p;
}

TEST(MotorSim, InitAcceptsDefaultsAndRefusesBadArguments) {
    Motor_sim sim{};
    Motor_params good = defaults();
    EXPECT_EQ(motor_sim_init(&sim, &good, 48000), 0);
    EXPECT_EQ(sim.fs, 48000.0);
    EXPECT_EQ(motor_sim_speed(&sim), 0.0);

    struct Bad {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own way of breaking one parameter.
        void (*spoil)(Motor_params&);
    };
    const Bad cases[] = {
        {"resistance 0", [](Motor_params& p) { p.resistance = 0.0; }},
        {"inductance 0", [](Motor_params& p) { p.inductance = 0.0; }},
        {"inertia -1", [](Motor_params& p) { p.inertia = -1.0; }},
        {"kt 0", [](Motor_params& p) { p.kt = 0.0; }},
        {"stiction below coulomb", [](Motor_params& p) { p.stiction = p.coulomb / 2; }},
        {"lines 0", [](Motor_params& p) { p.lines = 0; }},
        {"bipolar 2", [](Motor_params& p) { p.bipolar = 2; }},
        {"hysteresis NaN",
         [](Motor_params& p) { p.hysteresis = std::numeric_limits<double>::quiet_NaN(); }},
        {"loss timeout 0", [](Motor_params& p) { p.loss_timeout_s = 0.0; }},
        {"load infinite",
         [](Motor_params& p) { p.load = std::numeric_limits<double>::infinity(); }},
    };
    for (const Bad& c : cases) {
        // A fresh copy for each row means only the one spoiled field can cause the refusal.
        Motor_params p = good;
        c.spoil(p);
        // The marker value shows whether a refused init wrote to the record. It stays in place
        // after the loop, so the last fs check also covers the null and bad-rate calls.
        sim.fs = -7.0;
        EXPECT_EQ(motor_sim_init(&sim, &p, 48000), 1) << c.what;
        EXPECT_EQ(sim.fs, -7.0) << c.what << ": record changed";
    }
    EXPECT_EQ(motor_sim_init(nullptr, &good, 48000), 1);
    EXPECT_EQ(motor_sim_init(&sim, nullptr, 48000), 1);
    EXPECT_EQ(motor_sim_init(&sim, &good, 0), 1);
    EXPECT_EQ(motor_sim_init(&sim, &good, -48000), 1);
    EXPECT_EQ(sim.fs, -7.0);
    motor_sim_defaults(nullptr); // must not crash
}

TEST(MotorSim, SteadySpeedFollowsTheDuty) {
    Rig full(48000);
    // 1.5 s is about seven of the roughly 0.2 s mechanical time constants, enough to reach steady
    // speed. The next call clears the samples, so the final mean leaves out the run-up.
    full.drive(1.0, 1.5);
    double top = full.mean_speed();
    full.drive(1.0, 0.5);
    top = full.mean_speed();
    EXPECT_NEAR(top, 50.0, 5.0);

    for (double duty : {0.25, 0.5, 0.75}) {
        Rig rig(48000);
        rig.drive(duty, 1.5);
        rig.drive(duty, 0.5);
        // Speed is compared as a fraction of the full-duty speed: duty 0.5 must land between 0.42
        // and 0.58 of top.
        EXPECT_NEAR(rig.mean_speed() / top, duty, 0.08) << "duty " << duty;
    }
}

TEST(MotorSim, EncoderFrequencyIsSpeedTimesLinesAndForwardRightLeads) {
    Rig rig(48000);
    rig.drive(0.5, 1.5);
    rig.drive(0.5, 1.0);
    // Revolutions per second times 24 lines times the 1.0 s recorded gives the edge count; 25
    // rev/s would give 600, with a tolerance of 7. The lower bound of 400 keeps a stalled motor
    // from passing.
    double expected = rig.mean_speed() * 24 * 1.0;
    ASSERT_GT(expected, 400.0);
    for (int channel : {0, 1}) {
        auto edges = rising_edges(rig.encoder, channel);
        EXPECT_NEAR(static_cast<double>(edges.size()), expected, 0.01 * expected + 1)
            << "channel " << channel;
    }
    // When the left track rises, the right one must already be high, which is what right leading
    // means in samples.
    for (size_t f : rising_edges(rig.encoder, 0))
        ASSERT_GT(rig.encoder[2 * f + 1], 128 + 16);
}

// The regulator's own decoder, fed 70 ms buffers of the line input, reads the plant's speed
// with its sign.
TEST(MotorSim, DecoderReadsThePlantSpeedInBothDirections) {
    for (int bipolar : {0, 1}) {
        Rig rig(48000, bipolar);
        // The unipolar bridge turns forward at duty 0.5, while the bipolar one turns backward at
        // 0.25, so both signs of speed are covered.
        rig.drive(bipolar ? 0.25 : 0.5, 1.5);
        // The decoder starts after the motor has settled, and again for each bridge type, so
        // neither the run-up nor the previous pass affects its reading.
        ASSERT_EQ(enc_init(2, 24, 16), 0);
        const Enc_state* enc = nullptr;
        ASSERT_EQ(enc_get_state(&enc), 0);
        for (int period = 0; period < 10; ++period) {
            // 0.07 s is 70 chunks of 48 frames, the 3360 frames passed to the decoder. Each call
            // replaces the recording but continues the wave, so the decoder sees one unbroken
            // signal.
            rig.drive(bipolar ? 0.25 : 0.5, 0.07);
            ASSERT_EQ(enc_process(rig.encoder.data(), 3360, 48000), 0);
        }
        // This mean covers just the last 70 ms buffer, the same stretch the decoder processed
        // last.
        double plant = rig.mean_speed();
        ASSERT_GT(std::fabs(plant), 15.0);
        EXPECT_NEAR(enc->speed.load(), plant, 0.02 * std::fabs(plant)) << "bipolar " << bipolar;
    }
}

TEST(MotorSim, BipolarBelowHalfDutyTurnsBackwardAndRightLags) {
    Rig rig(48000, 1);
    rig.drive(0.25, 1.5);
    EXPECT_LT(rig.mean_speed(), -15.0);
    auto edges = rising_edges(rig.encoder, 0);
    ASSERT_GT(edges.size(), 100u);
    // The mirror image of forward rotation: at each left rise the right track is still low.
    for (size_t f : edges)
        ASSERT_LT(rig.encoder[2 * f + 1], 128 - 16);

    // Equal time at both levels cancels the mean drive of the bipolar bridge, so the rotor should
    // stay about still.
    Rig centred(48000, 1);
    centred.drive(0.5, 1.5);
    EXPECT_NEAR(centred.mean_speed(), 0.0, 0.5);
}

TEST(MotorSim, StictionHoldsASmallDutyButNotALargerOne) {
    Rig rig(48000);
    // 3 high samples in 100 must not break the rotor loose; both tracks must then be free of
    // edges, so noise alone cannot look like motion.
    rig.drive(0.03, 2.0);
    for (double s : rig.speeds)
        ASSERT_LT(std::fabs(s), 0.01);
    EXPECT_TRUE(rising_edges(rig.encoder, 0).empty());
    EXPECT_TRUE(rising_edges(rig.encoder, 1).empty());

    Rig moving(48000);
    moving.drive(0.15, 2.0);
    EXPECT_GT(moving.mean_speed(), 1.0);
}

// Undriven (the bridge brakes on silence), a load torque below the breakaway torque leaves the
// rotor at rest; above it the load turns the motor backward, and the speed never flips sign.
TEST(MotorSim, LoadBelowStictionHoldsAndAboveItTurnsBackwardWithoutChatter) {
    Rig held(48000);
    motor_sim_set_load(&held.sim, 0.006);
    // The comparison with 0.0 is exact: a held rotor must have its speed at zero, not creeping
    // around it.
    held.silence(128, 1.0);
    for (double s : held.speeds)
        ASSERT_EQ(s, 0.0);

    Rig pulled(48000);
    motor_sim_set_load(&pulled.sim, 0.0075);
    pulled.silence(128, 1.5);
    for (double s : pulled.speeds)
        ASSERT_LE(s, 0.0);
    // Without this check, a rotor that never broke loose would satisfy the loop above.
    EXPECT_LT(pulled.speeds.back(), -0.5);
}

TEST(MotorSim, MechanicalTimeConstantIsNearTwoTenthsOfASecond) {
    Rig rig(48000);
    rig.drive(1.0, 1.5);
    double final_speed = rig.speeds.back();
    // A first-order rise reaches 1 - 1/e, about 0.632, of its final value after one time constant.
    auto reached = std::find_if(rig.speeds.begin(), rig.speeds.end(),
                                [&](double s) { return s >= 0.632 * final_speed; });
    ASSERT_NE(reached, rig.speeds.end());
    // Entry i is the speed after i + 1 milliseconds, hence the added 1: index 199 means 0.200 s.
    double rise = (reached - rig.speeds.begin() + 1) * 0.001;
    EXPECT_NEAR(rise, 0.2, 0.06);
}

TEST(MotorSim, LoadTorqueStepSlowsTheMotorAndReleasingItRecovers) {
    Rig rig(48000);
    rig.drive(0.5, 1.5);
    double free_speed = rig.speeds.back();
    motor_sim_set_load(&rig.sim, 0.02);
    rig.drive(0.5, 1.5);
    double loaded = rig.speeds.back();
    EXPECT_LT(loaded, free_speed - 5.0);
    EXPECT_GT(loaded, 0.0);
    // A NaN load must be ignored and the previous 0.02 kept, otherwise it would spread through the
    // speed and current.
    motor_sim_set_load(&rig.sim, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rig.sim.p.load, 0.02);
    motor_sim_set_load(nullptr, 0.01); // must not crash
    motor_sim_set_load(&rig.sim, 0.0);
    rig.drive(0.5, 1.5);
    EXPECT_NEAR(rig.speeds.back(), free_speed, 0.5);
}

// The extremes of the duty leave one level only a fraction of a step from the coupled
// wave's zero; the comparator must still see both levels at every rate.
TEST(MotorSim, StableAndFaithfulAtTheLowestAndHighestRates) {
    // The rate changes the shape of the wave too: at 8000 a period is 17 samples, so duty 0.5
    // becomes 9 of 17, about 53 percent, and duty 0 still has 1 high in 17. The speed bands leave
    // room for this.
    for (int rate : {8000, 192000}) {
        struct Step {
            double duty, min_speed, max_speed;
        };
        for (Step s : {Step{0.0, 0.0, 0.0}, Step{0.5, 18.0, 28.0}, Step{1.0, 45.0, 55.0}}) {
            Rig rig(rate);
            rig.drive(s.duty, 1.5);
            for (double v : rig.speeds)
                ASSERT_TRUE(std::isfinite(v));
            // The peak is checked against the upper limit to catch overshoot, the last value
            // against the lower one to prove the motor got there.
            double top = *std::max_element(rig.speeds.begin(), rig.speeds.end());
            EXPECT_LE(top, s.max_speed + 1.0) << rate << " Hz, duty " << s.duty;
            EXPECT_GE(rig.speeds.back(), s.min_speed) << rate << " Hz, duty " << s.duty;
            EXPECT_TRUE(std::isfinite(rig.sim.current));
        }
    }
}

TEST(MotorSim, SilenceLeavesTheMotorStopped) {
    struct Case {
        const char* what;
        int bipolar;
        int level; // -1: no drive buffer at all
    };
    // A constant 0 is as silent as a constant 128: without changes in level it must not be taken
    // for a low drive, which would turn a bipolar motor backward.
    for (Case c :
         {Case{"null", 0, -1}, Case{"128", 0, 128}, Case{"0", 0, 0}, Case{"bipolar null", 1, -1},
          Case{"bipolar 128", 1, 128}, Case{"bipolar 0", 1, 0}}) {
        Rig rig(48000, c.bipolar);
        if (c.level < 0) {
            std::vector<uint8_t> in(2 * 48000);
            // One call covers the whole second, so no per-millisecond speeds are recorded and the
            // check below reads the speed from the plant itself.
            motor_sim_run(&rig.sim, nullptr, in.data(), 48000);
            rig.encoder = in;
        } else {
            rig.silence(static_cast<uint8_t>(c.level), 1.0);
        }
        EXPECT_EQ(motor_sim_speed(&rig.sim), 0.0) << c.what;
        // Eight steps leave room for noise while staying well inside the 16-step threshold used
        // for edges.
        for (uint8_t v : rig.encoder)
            ASSERT_NEAR(v, 128, 8) << c.what;
    }
}

// On a silent line output the driver keeps the comparator's last state for at most its
// signal-loss timeout, then brakes; a rotor that has come to rest stays there.
TEST(MotorSim, SilenceAfterRunningBrakesTheMotorToRest) {
    for (int bipolar : {0, 1}) {
        for (double duty : {0.1, 0.9}) {
            Rig rig(48000, bipolar);
            rig.drive(duty, 1.0);
            // Guards the premise: a motor that never turned would pass the rest check at once.
            ASSERT_NE(motor_sim_speed(&rig.sim), 0.0);
            rig.silence(128, 2.0);
            auto rest = std::find(rig.speeds.begin(), rig.speeds.end(), 0.0);
            // The index is in milliseconds, so rest must come within 1.5 s. If no zero is found,
            // the distance is the full 2000 entries and this fails too.
            ASSERT_LT(rest - rig.speeds.begin(), 1500) << "bipolar " << bipolar << " duty " << duty;
            ASSERT_TRUE(std::all_of(rest, rig.speeds.end(), [](double s) { return s == 0.0; }));
            // The bipolar case is left out because its duty of 0.1 runs the motor backward to
            // begin with.
            if (!bipolar) {
                for (double s : rig.speeds)
                    ASSERT_GE(s, 0.0) << "unipolar bridge reversed";
            }
        }
    }
}

TEST(MotorSim, LineInputCarriesOneStepOfNoiseAndClipsInsteadOfWrapping) {
    // Half a second at rest gives 48000 bytes of pure noise, enough for a mean within 0.05 and an
    // RMS near one step to be a stable check.
    Rig rest(48000);
    rest.silence(128, 0.5);
    double sum = 0.0;
    double squares = 0.0;
    for (uint8_t v : rest.encoder) {
        sum += v - 128.0;
        squares += (v - 128.0) * (v - 128.0);
    }
    double n = static_cast<double>(rest.encoder.size());
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(squares / n), 1.0, 0.25);

    // An amplitude of 300 far exceeds the 127 steps available above the middle. Clipping piles
    // samples up at 0 and 255, whereas wrapping would scatter them over the range.
    Rig loud(48000, 0, 300.0);
    loud.drive(0.5, 1.0);
    size_t rails = std::count_if(loud.encoder.begin(), loud.encoder.end(),
                                 [](uint8_t v) { return v == 0 || v == 255; });
    EXPECT_GT(static_cast<double>(rails), 0.9 * loud.encoder.size());
}

TEST(MotorSim, RunIgnoresMissingRecordsAndEmptyBuffersAndNeedsNoOutput) {
    Rig with_output(48000);
    Rig without_output(48000);
    // The buffer holds 48 whole periods of 100 frames at half duty, so replaying it ten times
    // joins up into one second of continuous wave.
    std::vector<uint8_t> wave(2 * 4800);
    for (size_t f = 0; f < 4800; ++f)
        wave[2 * f] = wave[2 * f + 1] = f % 100 < 50 ? 255 : 0;
    std::vector<uint8_t> in(2 * 4800, 7);
    for (int k = 0; k < 10; ++k) {
        motor_sim_run(&with_output.sim, wave.data(), in.data(), 4800);
        motor_sim_run(&without_output.sim, wave.data(), nullptr, 4800);
    }
    EXPECT_GT(motor_sim_speed(&with_output.sim), 1.0);
    // Exact equality: passing no output buffer must not alter the simulation in any way.
    EXPECT_EQ(motor_sim_speed(&with_output.sim), motor_sim_speed(&without_output.sim));

    Motor_sim before = with_output.sim;
    std::vector<uint8_t> untouched(in);
    motor_sim_run(&with_output.sim, wave.data(), in.data(), 0);
    motor_sim_run(&with_output.sim, wave.data(), in.data(), -5);
    // Comparing raw bytes covers the whole record, so a zero or negative frame count must not
    // advance internal state either.
    EXPECT_EQ(std::memcmp(&before, &with_output.sim, sizeof before), 0);
    EXPECT_EQ(in, untouched);
    motor_sim_run(nullptr, wave.data(), in.data(), 4800);
    EXPECT_EQ(in, untouched);
    EXPECT_EQ(motor_sim_speed(nullptr), 0.0);
}

TEST(MotorSim, SameDriveGivesTheSameSamples) {
    Rig first(48000);
    Rig second(48000);
    first.drive(0.6, 0.5);
    second.drive(0.6, 0.5);
    // Makes sure the tracks really moved, so the equality below compares rotation and not just two
    // resting motors. The noise must repeat as well for the samples to match.
    ASSERT_FALSE(rising_edges(first.encoder, 0).empty());
    EXPECT_EQ(first.encoder, second.encoder);
}

} // namespace

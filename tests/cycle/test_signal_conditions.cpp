// What the decoder reads through the simulator on the inputs a student's sound card gives: weak,
// DC- or AC-coupled, noisy, humming. The motor is driven at fixed duties (6 % stands still) and
// the speed is read over the last 3 s of each level; the simulator's own speed is the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio/sim_device.h"
#include "control/encoder.h"
#include "control/signal_watch.h"
#include "control/sys_model.h"
#include "engine/engine.h"
#include "engine/loop_run.h"
#include "engine/program.h"

namespace {

constexpr int period_ms = 50;
constexpr double level_s = 6.0;
constexpr double read_s = 3.0;
const std::vector<double> duties = {0.06, 0.10, 0.25, 0.90};

struct Reading {
    double decoded = 0.0; // mean over the last read_s of the level
    double actual = 0.0;
    int n = 0;
};

struct Run_log {
    std::vector<Reading> levels;
};

void after_step(int64_t step, const uint8_t*, int32_t, void* user) {
    auto& log = *static_cast<Run_log*>(user);
    const double t = double(step + 1) * period_ms / 1000.0;
    const size_t level = size_t(t / level_s);
    if (level >= log.levels.size() || std::fmod(t, level_s) <= level_s - read_s) return;
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    Reading& r = log.levels[level];
    r.decoded += enc->speed.load();
    r.actual += sim_device_speed();
    ++r.n;
}

struct Signal_case {
    const char* name;
    double amplitude, noise, coupling_hz, hum, hum_hz;
    int rate = 48000;
};

// A manual run of `program` on the simulated motor in virtual time, the motor at its defaults.
Engine_config manual_run(Program& program, int rate) {
    Engine_config config;
    config.period_ms = period_ms;
    config.rate = rate;
    config.set_motor = true;
    motor_sim_defaults(&config.motor);
    config.regulator.manual = 1;
    config.program = &program;
    config.virtual_time = true;
    return config;
}

std::vector<Reading> drive_levels(const Signal_case& c) {
    Program program;
    for (size_t i = 0; i < duties.size(); ++i) {
        Program_event e{double(i) * level_s, EVENT_MANUAL};
        e.value = duties[i];
        program.events.push_back(e);
    }
    Engine_config config = manual_run(program, c.rate);
    config.motor.amplitude = c.amplitude;
    config.motor.noise_lsb = c.noise;
    config.motor.in_highpass_hz = c.coupling_hz;
    config.motor.hum_lsb = c.hum;
    config.motor.hum_hz = c.hum_hz;
    config.model.enabled = 0;
    Run_log log;
    log.levels.resize(duties.size());
    config.hooks.after = after_step;
    config.hooks.user = &log;
    engine_init();
    const int64_t steps = int64_t(duties.size() * level_s * 1000.0 / period_ms);
    EXPECT_EQ(engine_run(config, steps, LOOP_RUN_BOUND_MS), ENGINE_OPENED);
    for (Reading& r : log.levels) {
        r.decoded /= std::max(r.n, 1);
        r.actual /= std::max(r.n, 1);
    }
    return log.levels;
}

// The clean signal's reading at a rate, run once (the motor and the program are the same in
// every case, so is its reading).
const std::vector<Reading>& clean_reading(int rate) {
    static std::map<int, std::vector<Reading>> by_rate;
    auto found = by_rate.find(rate);
    if (found == by_rate.end())
        found = by_rate.emplace(rate, drive_levels({"clean", 100, 1, 5, 0, 50, rate})).first;
    return found->second;
}

class SignalConditions : public testing::TestWithParam<Signal_case> {};

// Within 1 % + 0.05 rev/s of what the clean signal (the simulator's default encoder) reads at
// every duty, and exactly 0 where the motor stands. The clean signal itself reads the motor's
// own speed wherever it turns fast enough for a pulse in every period.
TEST_P(SignalConditions, ReadsWhatTheCleanSignalReads) {
    const Signal_case& c = GetParam();
    const std::vector<Reading> levels = drive_levels(c);
    const std::vector<Reading>& clean = clean_reading(c.rate);
    for (size_t i = 0; i < levels.size(); ++i) {
        const Reading& r = levels[i];
        SCOPED_TRACE("duty " + std::to_string(duties[i]) + ": read " + std::to_string(r.decoded) +
                     " rev/s, clean " + std::to_string(clean[i].decoded) + ", motor " +
                     std::to_string(r.actual));
        if (std::fabs(r.actual) < 0.05) { // stands (after a twitch of a fraction of a line)
            EXPECT_EQ(r.decoded, 0.0);
        }
        EXPECT_NEAR(r.decoded, clean[i].decoded, 0.01 * std::fabs(clean[i].decoded) + 0.05);
        if (r.actual > 1.0) {
            EXPECT_NEAR(clean[i].decoded, r.actual, 0.01 * r.actual + 0.05);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SignalConditions,
    testing::Values(Signal_case{"clean", 100, 1, 5, 0, 50},
                    Signal_case{"dc_coupled", 100, 1, 0, 0, 50},
                    Signal_case{"dc_weak", 8, 1, 0, 0, 50},
                    Signal_case{"weak12", 12, 1, 5, 0, 50},
                    Signal_case{"weak8", 8, 1, 5, 0, 50},
                    Signal_case{"weak6_quiet", 6, 0, 5, 0, 50},
                    Signal_case{"noisy", 100, 12.5, 5, 0, 50},
                    Signal_case{"coupled50", 100, 1, 50, 0, 50},
                    Signal_case{"weak_coupled50", 8, 1, 50, 0, 50},
                    Signal_case{"hum", 100, 1, 5, 20, 50},
                    Signal_case{"weak_hum", 8, 1, 5, 20, 50},
                    Signal_case{"weak_hum60_dc", 8, 1, 0, 20, 60},
                    Signal_case{"noisy_weak_hum", 16, 2, 50, 20, 60},
                    Signal_case{"weak_hum_at_8kHz", 8, 1, 50, 20, 60, 8000},
                    Signal_case{"weak_hum_at_44kHz", 8, 1, 5, 20, 50, 44100},
                    Signal_case{"weak_hum_at_192kHz", 8, 1, 50, 20, 60, 192000}),
    [](const testing::TestParamInfo<Signal_case>& info) { return std::string(info.param.name); });

// Every combination of the range a student's card gives: swing 8 to 100 steps, noise none or an
// eighth of the swing, DC or AC coupling at 5 to 50 Hz, no hum or 20 steps at 50 or 60 Hz.
std::vector<Signal_case> input_range() {
    std::vector<Signal_case> cases;
    for (double amplitude : {8.0, 12.0, 30.0, 100.0})
        for (double noise_share : {0.0, 0.125})
            for (double coupling : {0.0, 5.0, 20.0, 50.0})
                for (double hum_hz : {0.0, 50.0, 60.0})
                    cases.push_back({"", amplitude, noise_share * amplitude, coupling,
                                     hum_hz > 0.0 ? 20.0 : 0.0, hum_hz > 0.0 ? hum_hz : 50.0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Range, SignalConditions, testing::ValuesIn(input_range()),
                         [](const testing::TestParamInfo<Signal_case>& info) {
                             const Signal_case& c = info.param;
                             return "swing" + std::to_string(int(c.amplitude)) + "_noise" +
                                    std::to_string(int(10 * c.noise)) + "_coupling" +
                                    std::to_string(int(c.coupling_hz)) + "_hum" +
                                    std::to_string(int(c.hum)) + "at" +
                                    std::to_string(int(c.hum_hz));
                         });

} // namespace

namespace {

// A dead input (the encoder unplugged) while the motor is driven: the model learns nothing, and
// a tuning at the end is refused for that reason.
TEST(DeadInput, NeitherLearnsNorTunes) {
    Program program;
    Program_event drive{0.0, EVENT_MANUAL};
    drive.value = 0.5;
    program.events.push_back(drive);
    program.events.push_back(Program_event{19.0, EVENT_TUNE_RULE});
    Engine_config config = manual_run(program, 48000);
    config.motor.amplitude = 0.0;
    engine_init();
    ASSERT_EQ(engine_run(config, int64_t(20.0 * 1000 / period_ms), LOOP_RUN_BOUND_MS),
              ENGINE_OPENED);
    EXPECT_EQ(signal_watch_news().kind, SIGNAL_NONE);
    Arx_snapshot model;
    arx_get_snapshot(&model);
    EXPECT_FALSE(model.trained);
    // only the periods before the input was found dead, and the one that found it
    EXPECT_LE(model.learnt, int(SIGNAL_UNREADABLE_S * 1000 / period_ms) + 2);
    ASSERT_EQ(program.tunes.size(), 1u);
    EXPECT_FALSE(program.tunes[0].outcome.applied);
    EXPECT_STREQ(tune_refusal_text(program.tunes[0].outcome), "no encoder signal");
}

} // namespace

// The loop closed through the engine and the motor simulator in virtual time, no window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sim_device.h"
#include "control/arx_tuning.h"
#include "control/encoder.h"
#include "control/regulator.h"
#include "control/sys_model.h"
#include "engine/control_cycle.h"
#include "engine/loop_run.h"
#include "engine/recording.h"
#include "engine/step_figures.h"
#include "plot/graph.h"
#include "tests/cycle/cycle_files.h"

namespace {

// Per step: the measured speed and the plant's own speed at the end of the buffer (the
// timeline stands still while the step runs); the model as the last traced step left it (the
// loop may run on a few steps before the engine closes).
struct Trace {
    std::vector<double> y;
    std::vector<double> plant;
    double model[6];
};

void trace_step(int64_t step, const uint8_t*, int32_t, void* user) {
    Trace* trace = static_cast<Trace*>(user);
    if (step >= static_cast<int64_t>(trace->y.size())) return;
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    trace->y[step] = enc->speed.load();
    trace->plant[step] = sim_device_speed();
    if (step + 1 == static_cast<int64_t>(trace->y.size()))
        arx_get_model(nullptr, trace->model, nullptr, nullptr, nullptr);
}

Trace run_traced(const Engine_config& settings, int steps) {
    Trace trace{std::vector<double>(steps), std::vector<double>(steps), {}};
    Engine_hooks hooks;
    hooks.after = trace_step;
    hooks.user = &trace;
    EXPECT_EQ(loop_run(settings, steps, hooks), 0);
    return trace;
}

double mean(const std::vector<double>& v, int from) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += v[i];
    return sum / static_cast<double>(v.size() - from);
}

class Closed_loop : public testing::Test {
  protected:
    void SetUp() override {
        dir = test_case_dir();
        cycle_set_notify(nullptr);
        rec_close();
        rec_state.store(REC_IDLE);
        rec_set_path(dir.string());
    }
    void TearDown() override {
        rec_close();
        graph_wave_free();
        arx_free();
        Motor_params defaults{};
        motor_sim_defaults(&defaults);
        sim_device_set_params(&defaults);
    }
    std::filesystem::path dir;
};

TEST_F(Closed_loop, ManualHalfDutyMeasuresThePlantsSpeed) {
    Engine_config settings;
    settings.regulator.manual = 1;
    settings.regulator.manual_duty = 0.5;
    const Trace trace = run_traced(settings, 60); // 4.2 s; the motor settles in about 1 s
    const double measured = mean(trace.y, 30);
    const double plant = mean(trace.plant, 30);
    std::printf("manual duty 0.5: measured %.4f rev/s, plant %.4f rev/s\n", measured, plant);
    EXPECT_GT(plant, 5.0) << "the motor should turn at half duty";
    EXPECT_NEAR(measured, plant, 0.02 * plant);
}

// A set-point that follows a schedule of (from step, w) pieces, and the plant's speed per step.
struct Schedule_trace {
    std::vector<std::pair<int, double>> pieces; // ascending first steps
    std::vector<double> plant;
    std::vector<double> y;
    std::vector<Pid_law> law;    // in force after each step
    std::vector<char> ready;     // tuning from the model may act after each step
};

double scheduled_w(const Schedule_trace& t, int64_t step) {
    double w = 0.0;
    for (const auto& [from, value] : t.pieces)
        if (step >= from) w = value;
    return w;
}

void follow_schedule(int64_t step, const uint8_t*, int32_t, void* user) {
    Schedule_trace* t = static_cast<Schedule_trace*>(user);
    if (step < static_cast<int64_t>(t->plant.size())) {
        t->plant[step] = sim_device_speed();
        const Enc_state* enc = nullptr;
        enc_get_state(&enc);
        t->y[step] = enc->speed.load();
        t->law[step] = reg_get_law();
        t->ready[step] = arx_tune_state() == ARX_TUNE_READY;
    }
    reg_set_w(scheduled_w(*t, step + 1));
}

Schedule_trace run_schedule(Engine_config settings, std::vector<std::pair<int, double>> pieces,
                            int steps) {
    Schedule_trace t{std::move(pieces), std::vector<double>(steps), std::vector<double>(steps),
                     std::vector<Pid_law>(steps), std::vector<char>(steps)};
    settings.regulator.w = scheduled_w(t, 0);
    Engine_hooks hooks;
    hooks.after = follow_schedule;
    hooks.user = &t;
    EXPECT_EQ(loop_run(settings, steps, hooks), 0);
    return t;
}

constexpr int STEPS_PER_SECOND = 1000 / 70; // 14 periods of 70 ms: a second, near enough

// The periods as the plant ran them: its own speed at the set-point of the schedule.
std::vector<Period_record> plant_periods(const Schedule_trace& t) {
    std::vector<Period_record> periods(t.plant.size());
    for (size_t n = 0; n < periods.size(); ++n) {
        periods[n].w = scheduled_w(t, static_cast<int64_t>(n));
        periods[n].y = t.plant[n];
    }
    return periods;
}

// A motor that coasts to rest at w = 0 parks its encoder tracks; the decoder must not read a
// speed there, or the regulator drives the motor again.
TEST_F(Closed_loop, AMotorSlowedToRestIsNotDrivenAgainAtZeroSetPoint) {
    constexpr double SLOW = 0.5; // rev/s: 12 pulses a second, fewer than one per period
    for (double from : {25.0, 10.0}) {
        const int run = 5 * STEPS_PER_SECOND, rest = 30 * STEPS_PER_SECOND;
        const Schedule_trace t = run_schedule(Engine_config{}, {{0, from}, {run, 0.0}}, run + rest);
        int slowed = -1;
        for (int i = run; i < run + rest && slowed < 0; ++i)
            if (std::fabs(t.plant[i]) < SLOW) slowed = i;
        ASSERT_GE(slowed, 0) << "from " << from << ": the motor never slowed down";
        const double plant = *std::max_element(t.plant.begin() + slowed, t.plant.end());
        // A period's speed spans the crossings of two buffers: the next two still see the slowing.
        const double decoded = *std::max_element(t.y.begin() + slowed + 2, t.y.end());
        std::printf("from w = %.0f: below %.1f rev/s after %.1f s; then plant at most %.3f rev/s, "
                    "decoded at most %.3f rev/s, %.3f rev/s at the end\n",
                    from, SLOW, (slowed - run) * 0.07, plant, decoded, t.plant.back());
        EXPECT_LT(plant, SLOW + 0.1) << "from " << from << ": the motor was driven again";
        EXPECT_LT(decoded, 2 * SLOW) << "from " << from << ": the decoder read a burst";
        EXPECT_EQ(t.plant.back(), 0.0) << "from " << from << ": the motor creeps";
    }
}

// Adaptive tuning through a learning prelude (pulser 15 <-> 35 rev/s for 60 s), a rest and a
// staircase of set-points, 10 s a stair: per stair the true speed's overshoot, % of the stair,
// and its peak-to-peak over the stair's last 5 s.
struct Staircase {
    Schedule_trace trace;
    double overshoot[6];
    double swing[6];
};

constexpr double STAIRS[6] = {10, 25, 40, 25, 10, 0};

Staircase run_staircase(const Engine_config& settings) {
    const int s = STEPS_PER_SECOND;
    std::vector<std::pair<int, double>> pieces;
    for (int k = 0; k < 60; ++k) // the pulser: 1 s low, 1 s high
        pieces.push_back({k * s, k % 2 == 0 ? 15.0 : 35.0});
    const int rest = 60 * s;
    pieces.push_back({rest, 0.0});
    const int first_stair = rest + 5 * s;
    for (int i = 0; i < 6; ++i)
        pieces.push_back({first_stair + 10 * s * i, STAIRS[i]});
    Staircase out{run_schedule(settings, pieces, first_stair + 60 * s), {}, {}};
    const std::vector<Period_record> periods = plant_periods(out.trace);
    double before = 0.0;
    for (int i = 0; i < 6; ++i) {
        const int from = first_stair + 10 * s * i, end = from + 10 * s;
        out.swing[i] = swing(periods, end - 5 * s, end);
        out.overshoot[i] = step_figures_from(periods, from, end, before, 0.07).overshoot_percent;
        std::printf("adaptive %d, w = %.0f: true speed %.2f rev/s at the end, peak-to-peak %.3f "
                    "over the last 5 s, overshoot %.1f %%\n",
                    settings.model.adaptive, STAIRS[i], out.trace.plant[end - 1], out.swing[i],
                    out.overshoot[i]);
        before = STAIRS[i];
    }
    const Pid_law end = reg_get_law();
    std::printf("adaptive %d: k %.4f, Ti %.4f, Td %.4f, Tt %.4f at the end\n",
                settings.model.adaptive, end.k, end.Ti, end.Td, end.Tt);
    return out;
}

// No limit cycle on any step, with the rule's constants and with the model-optimal ones; these
// also keep the overshoot of every step within 10 %.
class Adaptive_loop : public Closed_loop, public testing::WithParamInterface<int> {};

TEST_P(Adaptive_loop, DoesNotOscillateThroughTheStaircase) {
    Engine_config settings;
    settings.model.adaptive = GetParam();
    const Staircase run = run_staircase(settings);
    for (int i = 0; i < 6; ++i) {
        EXPECT_LE(run.swing[i], 2.0) << "limit cycle at w = " << STAIRS[i];
        if (GetParam() == ARX_ADAPTIVE_OPTIMAL) {
            EXPECT_LE(run.overshoot[i], 10.0) << "w = " << STAIRS[i];
        }
    }
    // Nothing acts before the model has learnt; then the constants are the model's.
    const Schedule_trace& t = run.trace;
    const auto learnt = std::find(t.ready.begin(), t.ready.end(), 1);
    ASSERT_NE(learnt, t.ready.end()) << "the model never learnt";
    for (auto it = t.law.begin(); it != t.law.begin() + (learnt - t.ready.begin()); ++it)
        ASSERT_EQ(it->k, Engine_regulator{}.k) << "tuned before the model had learnt";
    EXPECT_NE(reg_get_law().k, Engine_regulator{}.k);
}

INSTANTIATE_TEST_SUITE_P(Modes, Adaptive_loop,
                         testing::Values(ARX_ADAPTIVE_RULE, ARX_ADAPTIVE_OPTIMAL),
                         [](const auto& info) {
                             return std::string(info.param == ARX_ADAPTIVE_RULE ? "Rule"
                                                                                : "Optimal");
                         });

// A motor with four times the viscous friction, two and a half times the Coulomb friction and
// stiction, and a quarter of the inertia: after the pulser the loop holds 25 rev/s for two
// minutes, where a closed loop at rest shows the noise and little of the motor, then steps
// 40, 25, 10, 25, 0. A tuner that follows the model learnt in the hold retunes from a drifted
// model (about 16 % overshoot on the step from 10 to 25 rev/s); the guard keeps every step
// within 10 %.
TEST_F(Closed_loop, AdaptiveGuardHoldsThroughAQuietStretch) {
    Engine_config settings;
    settings.model.adaptive = ARX_ADAPTIVE_OPTIMAL;
    settings.set_motor = true;
    motor_sim_defaults(&settings.motor);
    settings.motor.inertia *= 0.25;
    settings.motor.viscous *= 4.0;
    settings.motor.coulomb *= 2.5;
    settings.motor.stiction *= 2.5;
    const int s = STEPS_PER_SECOND;
    std::vector<std::pair<int, double>> pieces;
    for (int k = 0; k < 60; ++k) // the pulser: 1 s low, 1 s high
        pieces.push_back({k * s, k % 2 == 0 ? 15.0 : 35.0});
    pieces.push_back({60 * s, 25.0});
    const int first = 180 * s;
    const double stairs[] = {40, 25, 10, 25, 0};
    for (int i = 0; i < 5; ++i)
        pieces.push_back({first + 10 * s * i, stairs[i]});
    const Schedule_trace t = run_schedule(settings, pieces, first + 50 * s);
    const std::vector<Period_record> periods = plant_periods(t);
    double before = 25.0;
    for (int i = 0; i < 5; ++i) {
        const int from = first + 10 * s * i, end = from + 10 * s;
        const double overshoot =
            step_figures_from(periods, from, end, before, 0.07).overshoot_percent;
        std::printf("%.0f -> %.0f rev/s: overshoot %.1f %% with k %.4f, Ti %.3f, Td %.3f\n",
                    before, stairs[i], overshoot, t.law[from].k, t.law[from].Ti, t.law[from].Td);
        EXPECT_LE(overshoot, 10.0) << before << " -> " << stairs[i] << " rev/s";
        EXPECT_LE(swing(periods, end - 5 * s, end), 2.0) << "limit cycle at " << stairs[i];
        before = stairs[i];
    }
}

// The designed PID values at w = 25 rev/s; the run is recorded.
TEST_F(Closed_loop, AutomaticHoldsTheSetPointAndRecordsEveryPeriod) {
    Engine_config settings;
    settings.regulator.w = 25.0;
    settings.record = 1;
    constexpr int STEPS = 200; // 14 s
    const Trace trace = run_traced(settings, STEPS);
    const int64_t ran = engine_steps();
    rec_close();

    int last_outside = -1;
    for (int i = 0; i < STEPS; ++i) {
        if (std::fabs(trace.y[i] - 25.0) > 1.0) last_outside = i;
    }
    std::printf("automatic w = 25: settled (within +-1 rev/s for good) after step %d, "
                "last y %.3f, plant %.3f\n",
                last_outside + 1, trace.y[STEPS - 1], trace.plant[STEPS - 1]);
    EXPECT_LT(last_outside, STEPS - 60) << "not settled within +-1 rev/s over the last 4.2 s";

    const std::vector<std::string> lines = read_lines(dir / "rec.csv");
    ASSERT_EQ(static_cast<int64_t>(lines.size()), 2 + ran);
    EXPECT_EQ(lines[0], "t;duty;w;y;y_pred");
    EXPECT_EQ(lines[1], "s;%;Hz;Hz;Hz");
    for (int64_t i = 0; i < ran; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "%.6f", static_cast<double>(i) * 0.07);
        ASSERT_EQ(csv_field(lines[2 + i], 0), time) << "line " << i;
        ASSERT_EQ(csv_field(lines[2 + i], 2), "25.000000") << "line " << i;
    }
    for (int i = 0; i < STEPS; ++i) {
        ASSERT_NEAR(std::stod(csv_field(lines[2 + i], 3)), trace.y[i], 1e-6) << "line " << i;
    }
}

} // namespace

namespace {

void use_bipolar_bridge() {
    Motor_params p{};
    motor_sim_defaults(&p);
    p.bipolar = 1;
    sim_device_set_params(&p);
}

// The pulser 15 <-> 35 rev/s, 1 s each, for `seconds`.
std::vector<std::pair<int, double>> pulser(int seconds) {
    std::vector<std::pair<int, double>> pieces;
    for (int k = 0; k < seconds; ++k)
        pieces.push_back({k * STEPS_PER_SECOND, k % 2 == 0 ? 15.0 : 35.0});
    return pieces;
}

double learnt_Kkrit(Engine_config settings) {
    run_schedule(settings, pulser(40), 40 * STEPS_PER_SECOND);
    double critical[2] = {0, 0};
    arx_get_model(nullptr, nullptr, critical, nullptr, nullptr);
    return critical[0];
}

} // namespace

// A bipolar bridge driven with Bidirect turns the regulator's output u into the voltage u V, as a
// one-way bridge turns the duty u into u V: the model must learn the same gain, so tuning hands
// the regulator the same constants.
TEST_F(Closed_loop, TheSameMotorLearnsTheSameCriticalGainWithBidirect) {
    const double one_way = learnt_Kkrit(Engine_config{});
    use_bipolar_bridge();
    Engine_config bidirect;
    bidirect.regulator.bidirect = 1;
    const double two_way = learnt_Kkrit(bidirect);
    std::printf("Kkrit after 40 s of pulser: one direction %.5f, bipolar bridge with Bidirect "
                "%.5f\n",
                one_way, two_way);
    ASSERT_GT(one_way, 0.0);
    EXPECT_NEAR(two_way, one_way, 0.15 * one_way);
}

// Start begins from rest: a run after another one in the same process sees exactly what the
// first run of the process saw.
TEST_F(Closed_loop, TwoIdenticalRunsGiveIdenticalTraces) {
    Engine_config settings;
    settings.regulator.w = 20.0;
    const Trace first = run_traced(settings, 80);
    Engine_config other;
    other.regulator.manual = 1;
    other.regulator.manual_duty = 0.9;
    run_traced(other, 30);
    const Trace second = run_traced(settings, 80);
    EXPECT_EQ(first.y, second.y);
    EXPECT_EQ(first.plant, second.plant);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(first.model[i], second.model[i]) << "coefficient " << i;
}

// With Bidirect, w = 0 stops the drive too: zero mean voltage, the law held as at rest. A bipolar
// bridge at half duty still reverses the current at the PWM rate, and in the simulator that
// ripple torque (about +-0.08 N m) is far above the stiction: the rotor shivers about one angle
// (a few hundredths of a rev/s) but neither creeps nor is driven again.
TEST_F(Closed_loop, ABipolarDriveStopsAtZeroSetPoint) {
    use_bipolar_bridge();
    Engine_config settings;
    settings.regulator.bidirect = 1;
    const int run = 5 * STEPS_PER_SECOND, rest = 20 * STEPS_PER_SECOND;
    std::vector<double> turns(run + rest);
    settings.regulator.w = 25.0;
    Engine_hooks hooks;
    hooks.after = [](int64_t step, const uint8_t*, int32_t, void* user) {
        auto* turns = static_cast<std::vector<double>*>(user);
        if (step < static_cast<int64_t>(turns->size())) (*turns)[step] = sim_device_revolutions();
        reg_set_w(step + 1 >= 5 * STEPS_PER_SECOND ? 0.0 : 25.0);
    };
    hooks.user = &turns;
    ASSERT_EQ(loop_run(settings, run + rest, hooks), 0);
    const double speed_before = (turns[run - 1] - turns[run - 1 - STEPS_PER_SECOND]) / 0.07 /
                                STEPS_PER_SECOND;
    // Speed as turns over a period: the mean, which the shiver does not disturb.
    int slowed = -1;
    for (int i = run; i < run + rest && slowed < 0; ++i)
        if (std::fabs(turns[i] - turns[i - 1]) < 0.5 * 0.07) slowed = i;
    ASSERT_GE(slowed, 0) << "the motor never slowed down";
    const double drift = turns.back() - turns[slowed + STEPS_PER_SECOND];
    std::printf("bipolar, w 25 then 0: %.2f rev/s before the stop, below 0.5 rev/s after %.2f s; "
                "then %.5f turns in %.1f s\n",
                speed_before, (slowed - run) * 0.07, drift, (run + rest - slowed) * 0.07);
    EXPECT_GT(speed_before, 20.0) << "the motor should run first";
    EXPECT_LT(std::fabs(drift), 0.01) << "the rotor creeps or is driven again";
}

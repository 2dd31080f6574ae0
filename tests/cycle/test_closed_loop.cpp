// The loop closed through the engine and the motor simulator in virtual time, no window.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cycle/cycle_files.h"
#include "tests/cycle/loop_rig.h"

namespace {

// Per step: the measured speed and the plant's own speed at the end of the buffer (the
// timeline stands still while the step runs).
struct Trace {
    std::vector<double> y;
    std::vector<double> plant;
};

void trace_step(int64_t step, void* user) {
    Trace* trace = static_cast<Trace*>(user);
    if (step >= static_cast<int64_t>(trace->y.size())) return;
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    trace->y[step] = enc->speed.load();
    trace->plant[step] = sim_device_speed();
}

Trace run_traced(const Loop_settings& settings, int steps) {
    Trace trace{std::vector<double>(steps), std::vector<double>(steps)};
    Loop_hooks hooks;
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
        dir = cycle_test_dir();
        cycle_set_notify(nullptr);
        rec_close();
        rec_state.store(REC_IDLE);
        rec_set_path(dir.string());
    }
    void TearDown() override {
        rec_close();
        graph_wave_free();
        arx_free();
    }
    std::filesystem::path dir;
};

TEST_F(Closed_loop, ManualHalfDutyMeasuresThePlantsSpeed) {
    Loop_settings settings;
    settings.manual = 1;
    settings.manual_duty = 0.5;
    const Trace trace = run_traced(settings, 60); // 4.2 s; the motor settles in about 1 s
    const double measured = mean(trace.y, 30);
    const double plant = mean(trace.plant, 30);
    std::printf("manual duty 0.5: measured %.4f rev/s, plant %.4f rev/s\n", measured, plant);
    EXPECT_GT(plant, 5.0) << "the motor should turn at half duty";
    EXPECT_NEAR(measured, plant, 0.02 * plant);
}

// The designed PID values at w = 25 rev/s; the run is recorded.
TEST_F(Closed_loop, AutomaticHoldsTheSetPointAndRecordsEveryPeriod) {
    Loop_settings settings;
    settings.w = 25.0;
    rec_button(1);
    constexpr int STEPS = 200; // 14 s
    const Trace trace = run_traced(settings, STEPS);
    const int64_t ran = loop_rig::steps.load();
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

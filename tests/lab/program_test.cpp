// The set-point program: events act from the first control step starting at or after their
// time; a generator ticks at its own interval in the same time.
#include <gtest/gtest.h>

#include "control/arx_tuning.h"
#include "control/regulator.h"
#include "control/sys_model.h"
#include "engine/engine.h"
#include "engine/program.h"
#include "engine/tune_actions.h"

namespace {

class ProgramSteps : public testing::Test {
  protected:
    void SetUp() override {
        reg_init(PERIOD_MS);
        arx_init();
        arx_adaptive(ARX_ADAPTIVE_OFF);
    }
    void TearDown() override {
        arx_adaptive(ARX_ADAPTIVE_OFF);
        arx_free();
    }

    // The set-point after program_step for steps 0..count-1.
    std::vector<double> run(Program& program, int count) {
        program_start(program);
        std::vector<double> w;
        for (int n = 0; n < count; ++n) {
            program_step(program, n, PERIOD_MS);
            double now = 0.0;
            reg_get_w(&now);
            w.push_back(now);
        }
        return w;
    }

    static constexpr int PERIOD_MS = 70;
};

Program_event at(double time, Event_kind kind, double value = 0.0) {
    Program_event e{};
    e.time = time;
    e.kind = kind;
    e.value = value;
    return e;
}

TEST_F(ProgramSteps, AnEventActsAtTheFirstStepStartingAtOrAfterIt) {
    Program p;
    // 0.14 s is step 2 exactly; 0.15 s falls inside step 2 and acts at step 3
    p.events = {at(0.0, EVENT_SETPOINT, 5), at(0.14, EVENT_SETPOINT, 7),
                at(0.15, EVENT_SETPOINT, 9)};
    EXPECT_EQ(run(p, 5), (std::vector<double>{5, 5, 7, 9, 9}));
}

TEST_F(ProgramSteps, ThePulserTicksEveryHalfPeriodAfterItsStart) {
    Program p;
    Program_event pulser = at(0.0, EVENT_GENERATOR);
    pulser.generator = GEN_PULSER;
    pulser.base = 25;
    pulser.pkpk = 20;
    pulser.period_ms = 280; // ticks every 140 ms: every second step
    p.events = {pulser};
    // the base until the first tick, then low and high halves
    EXPECT_EQ(run(p, 7), (std::vector<double>{25, 25, 15, 15, 35, 35, 15}));
}

TEST_F(ProgramSteps, ManualAndSetPointStopTheGenerator) {
    Program p;
    Program_event stepper = at(0.0, EVENT_GENERATOR);
    stepper.generator = GEN_STEPPER;
    stepper.base = 20;
    stepper.pkpk = 8;
    stepper.period_ms = 210; // a tick every 3 steps
    p.events = {stepper, at(0.5, EVENT_MANUAL, 0.4), at(0.7, EVENT_SETPOINT, 3)};
    const std::vector<double> w = run(p, 12);
    EXPECT_EQ(w[2], 20.0);
    EXPECT_EQ(w[3], 16.0); // the staircase's first step: base - pkpk / 2
    EXPECT_EQ(w[6], 18.0);
    EXPECT_TRUE(reg_is_manual() == 0); // the set-point event ended manual operation
    EXPECT_EQ(w[11], 3.0);             // no tick after the generator stopped
    EXPECT_EQ(w[10], 3.0);
}

TEST_F(ProgramSteps, ATuningOnAModelThatHasNotLearntIsLoggedAsRefused) {
    Program p;
    p.events = {at(0.0, EVENT_TUNE_RULE), at(0.0, EVENT_ADAPTIVE)};
    p.events[1].mode = ARX_ADAPTIVE_RULE;
    const Pid_law before = reg_get_law();
    run(p, 1);
    ASSERT_EQ(p.tunes.size(), 1u);
    EXPECT_FALSE(p.tunes[0].outcome.applied);
    EXPECT_EQ(p.tunes[0].outcome.state, ARX_TUNE_UNTRAINED);
    EXPECT_EQ(reg_get_law().k, before.k);
    EXPECT_EQ(arx_is_adaptive(), ARX_ADAPTIVE_RULE);
    const Tune_refusal refusal = tune_refusal(p.tunes[0].outcome);
    EXPECT_STREQ(refusal.reason, "the model has not learnt yet");
    EXPECT_STREQ(refusal.advice, "let the motor run");
    EXPECT_STREQ(tune_refusal_text(p.tunes[0].outcome), refusal.reason);
}

// What a tuning tells when the optimiser finds nothing, and when it acted.
TEST(TuneRefusal, NamesTheOptimisersBoundsAndNothingWhenApplied) {
    Tune_outcome none{};
    none.state = ARX_TUNE_READY;
    none.none_within = true;
    EXPECT_STREQ(tune_refusal(none).reason, "no constants keep within 10 % overshoot and Ms 1.6");
    EXPECT_STREQ(tune_refusal(none).advice, "");
    Tune_outcome applied{};
    applied.applied = true;
    EXPECT_STREQ(tune_refusal(applied).reason, "");
    EXPECT_STREQ(tune_refusal_of_state(ARX_TUNE_READY).reason, "");
}

// A fresh chain starts with adaptive tuning off, whatever the last run left.
TEST(EngineInit, TurnsAdaptiveTuningOff) {
    arx_adaptive(ARX_ADAPTIVE_OPTIMAL);
    engine_init();
    EXPECT_EQ(arx_is_adaptive(), ARX_ADAPTIVE_OFF);
    arx_free();
}

} // namespace

/*
 * Plays a schedule of set-points and loads through the whole control loop on the simulated motor
 * and condenses the recording into quality figures. make_plan lays the schedule out in control
 * periods, run_strategy drives the loop with after_step as its hook, and measure reads the filled
 * Run. A Run only points to its Plan, so the plan must outlive it. The constants measure reports
 * come from the regulator as it stands at the call, so call it before another run starts.
 */
#include "bench/quality_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/sim_device.h"
#include "control/arx_tuning.h"
#include "control/regulator.h"
#include "control/sys_model.h"
#include "engine/loop_run.h"
#include "engine/tune_actions.h"

namespace {

// Rounds to the nearest whole period: at T = 0.07 s, 5 s is 71.43 and gives 71 periods.
int periods(const Plan& plan, double seconds) {
    return static_cast<int>(std::lround(seconds / plan.T));
}

void hold(Plan& plan, int from, int to, double w) {
    for (int n = from; n < to; ++n)
        plan.w[n] = w;
}

// As "Auto-tune (once)" does with the rule chosen, or "Auto-tune (optimal)", with the promise
// it makes.
void apply_tuning(Run& run, Tune_kind kind) {
    if (kind == TUNE_RULE) {
        const Tuning_rule& r = run.strategy.rule;
        arx_set_zn(r.k_factor, r.Ti_factor, r.Td_factor);
    }
    const Tune_outcome outcome = tune_now(kind);
    run.tuned = outcome.applied;
    if (!outcome.applied)
        std::snprintf(run.note, sizeof run.note, "not applied: %s", tune_refusal_text(outcome));
    if (kind == TUNE_OPTIMAL && outcome.applied)
        run.predicted_overshoot = 100 * outcome.predicted.overshoot;
}

// Runs on the input-notification thread between two steps; the main thread waits in
// the engine, and the model learns only inside the steps, so reading it here races nothing.
void tune_once(Run& run) {
    // Taken for every kind, including those that tune nothing here, so the critical point can be
    // compared across strategies.
    arx_get_model(nullptr, nullptr, run.critical, nullptr, nullptr);
    switch (run.strategy.kind) {
    case Kind::RULE:
        apply_tuning(run, TUNE_RULE);
        break;
    case Kind::OPTIMAL:
        apply_tuning(run, TUNE_OPTIMAL);
        break;
    case Kind::FIXED: {
        const Pid& p = run.strategy.pid;
        reg_set_params(p.k, p.Ti, p.Td, 1.0, 1.0, p.Tt);
        run.tuned = true;
        break;
    }
    default:
        break;
    }
}

void after_step(int64_t step, const uint8_t*, int32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    const Plan& plan = *run.plan;
    // The vectors hold plan.end entries, so a later step must not write to them.
    if (step >= plan.end) return;
    Period_record& period = run.periods[step];
    period.w = plan.w[step];
    period.y = sim_device_speed();
    period.limited = reg_get_limit() != 0;
    period.load = plan.load[step];
    run.turns[step] = sim_device_revolutions();
    // The pulser's last set-point is still in force here; the step down to rest is handed over
    // only below.
    if (step == plan.tune_at) tune_once(run);
    // Each step's set-point and load are handed over one step ahead; run_strategy supplies those
    // of step 0.
    if (step + 1 < plan.end) {
        reg_set_w(plan.w[step + 1]);
        sim_device_set_load(plan.load[step + 1]);
    }
}

int adaptive_mode(Kind kind) {
    if (kind == Kind::ADAPTIVE_RULE) return ARX_ADAPTIVE_RULE;
    return kind == Kind::ADAPTIVE_OPTIMAL ? ARX_ADAPTIVE_OPTIMAL : ARX_ADAPTIVE_OFF;
}

// A figure that does not exist (NaN) as the bench tells it: -1.
double or_never(double seconds) {
    return std::isnan(seconds) ? -1.0 : seconds;
}

void add_stair(const Run& run, int i, Quality& q) {
    const Plan& plan = *run.plan;
    const int from = plan.stairs_from + i * plan.stair_len, to = from + plan.stair_len;
    // The rest at w = 0 precedes the first stair, so from - 1 is a valid index and that stair
    // starts from 0.
    const double start = plan.w[from - 1], target = plan.w[from];
    const Step_figures stair = step_figures_from(run.periods, from, to, start, plan.T);
    q.iae += stair.iae;
    q.overshoot = std::max(q.overshoot, stair.overshoot_percent);
    if (target > 0.0) q.saturated += stair.saturated;
    // Counts the unbroken run of limited periods from the stair's first one; it stays 0 on a
    // rising stair. Ten such periods at T = 0.07 s give 0.7 s.
    int held = 0;
    while (target < start && from + held < to && run.periods[from + held].limited)
        ++held;
    q.held = std::max(q.held, held * plan.T);
    const double settle = or_never(stair.settling_time);
    // One stair that never settles fixes the result at -1: 1.2, -1, 0.8 ends as -1, not 0.8.
    q.settle = (settle < 0.0 || q.settle < 0.0) ? -1.0 : std::max(q.settle, settle);
    q.oscillating += swing(run.periods, to - periods(plan, 5.0), to) > 2.0 ? 1 : 0;
}

// Restarts over [from, to): the true speed above 1 rev/s after it had fallen below 0.5.
int count_restarts(const Run& run, int from, int to) {
    int restarts = 0;
    bool slow = false;
    for (int n = from; n < to; ++n) {
        const double v = std::fabs(run.periods[n].y);
        // Speeds between the two thresholds change nothing, so noise around one of them is not
        // counted repeatedly: 3, 0.4, 0.8, 1.2, 1.5 is one restart. The initial run-down from
        // speed counts as none.
        if (v < 0.5) slow = true;
        if (slow && v > 1.0) {
            ++restarts;
            slow = false;
        }
    }
    return restarts;
}

void add_stops(const Run& run, Quality& q) {
    const Plan& plan = *run.plan;
    const int last_stair = plan.stairs_from + (QUALITY_STAIR_COUNT - 1) * plan.stair_len;
    const int stair_end = last_stair + plan.stair_len;
    // The two stretches at w = 0 are counted separately, so a slow spell in the first cannot pair
    // with the rise of the stairs between them.
    q.restarts = count_restarts(run, plan.rest_from, plan.stairs_from) +
                 count_restarts(run, last_stair, stair_end);
    // A signed difference: turning back gives a negative drift, and movements both ways cancel.
    q.stop_drift = run.turns[stair_end - 1] - run.turns[stair_end - 1 - periods(plan, 5.0)];
    q.stop_speed = run.periods[stair_end - 1].y;
}

} // namespace

Plan make_plan(const Motor_case& motor, int lead_in) {
    Plan plan{};
    plan.T = motor.period_ms * 0.001;
    const int pulser = lead_in;
    plan.rest_from = pulser + periods(plan, 60.0);
    plan.tune_at = plan.rest_from - 1;
    plan.stairs_from = plan.rest_from + periods(plan, 5.0);
    plan.stair_len = periods(plan, 10.0);
    const int settle = plan.stairs_from + QUALITY_STAIR_COUNT * plan.stair_len;
    plan.load_from = settle + periods(plan, 10.0);
    plan.end = plan.load_from + periods(plan, 10.0);
    // Whatever is not filled below stays 0: the lead-in, the rest and the load before load_from.
    plan.w.assign(plan.end, 0.0);
    plan.load.assign(plan.end, 0.0);
    // Both edges are rounded from the pulser's start, so errors do not add up and no gap opens: at
    // T = 0.07 s the edges are 0, 14, 29, and the last one meets rest_from.
    for (int s = 0; s < 60; ++s) // 1 s low, 1 s high
        hold(plan, pulser + periods(plan, s), pulser + periods(plan, s + 1),
             s % 2 == 0 ? 15.0 : 35.0);
    for (int i = 0; i < QUALITY_STAIR_COUNT; ++i) {
        const int from = plan.stairs_from + i * plan.stair_len;
        hold(plan, from, from + plan.stair_len, QUALITY_STAIRS[i]);
    }
    hold(plan, settle, plan.end, QUALITY_LOAD_W);
    std::fill(plan.load.begin() + plan.load_from, plan.load.end(),
              QUALITY_LOAD_SHARE * motor_sim_stall_torque(motor.params));
    return plan;
}

Run run_strategy(const Motor_case& motor, const Plan& plan, const Strategy& strategy) {
    Run run{};
    run.plan = &plan;
    run.strategy = strategy;
    // Sized before the loop starts, because after_step writes by index.
    run.periods.assign(plan.end, Period_record{});
    run.turns.assign(plan.end, 0.0);
    sim_device_set_params(&motor.params);
    Engine_config settings;
    settings.period_ms = motor.period_ms;
    settings.regulator.bidirect = motor.bidirect;
    settings.regulator.w = plan.w[0];
    settings.model.adaptive = adaptive_mode(strategy.kind);
    sim_device_set_load(plan.load[0]);
    Engine_hooks hooks;
    hooks.after = after_step;
    hooks.user = &run;
    if (loop_run(settings, plan.end, hooks) != 0) {
        std::fprintf(stderr, "the simulator did not open\n");
        std::exit(1);
    }
    // The load stays set in the simulator after the loop, so it is cleared for the next user.
    sim_device_set_load(0.0);
    return run;
}

Quality measure(const Run& run) {
    Quality q{};
    for (int i = 0; i < QUALITY_STAIR_COUNT; ++i)
        add_stair(run, i, q);
    add_stops(run, q);
    const Plan& plan = *run.plan;
    const auto lowest =
        std::min_element(run.periods.begin() + plan.load_from, run.periods.end(),
                         [](const Period_record& a, const Period_record& b) { return a.y < b.y; });
    // A lowest speed of 21.5 rev/s gives a dip of 3.5; it is negative if the speed never falls
    // below the set-point.
    q.dip = QUALITY_LOAD_W - lowest->y;
    q.recovery =
        or_never(disturbance_figures_within(run.periods, plan.load_from, plan.end, 1.0, plan.T)
                     .recovery_time);
    const Pid_law law = reg_get_law();
    q.k = law.k;
    q.Ti = law.Ti;
    q.Td = law.Td;
    q.Tt = law.Tt;
    return q;
}

// An overshoot exactly at the limit still passes, while a single oscillating stair fails the run;
// settling and recovery times play no part.
bool feasible(const Quality& q) {
    return q.overshoot <= QUALITY_MAX_OVERSHOOT && q.oscillating == 0;
}

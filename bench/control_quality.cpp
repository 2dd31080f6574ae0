// Control quality on the motor simulator, in virtual time through the whole loop: how well each
// way of tuning the PID tracks a staircase of set-points and rides out a load step, against a
// reference PID found in the same run by a direct search on the simulator.
//
// The sequence: 60 s pulser 15 <-> 35 rev/s (1 s each; the model learns), 5 s at w = 0, steps
// 0 -> 10 -> 25 -> 40 -> 25 -> 10 -> 0 of 10 s each, then 10 s at w = 25 and 10 s more with a
// load of 30 % of the stall torque. Tuning that acts once acts at the end of the pulser.
//
// The simulator's noise generator has a fixed seed, so a "seed" here is a lead-in of a few
// periods at rest before the pulser: the whole run then meets another stretch of the noise.
//
// Run by hand: control_quality [--quick] (--quick: one seed and a small search).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "control/arx_tuning.h"
#include "control/nelder_mead.h"
#include "control/tuning.h"
#include "tests/cycle/loop_rig.h"

namespace {

constexpr double T = 0.07; // control period of Loop_settings' defaults, s

int periods(double seconds) {
    return static_cast<int>(std::lround(seconds / T));
}

// ---- the sequence ----

constexpr double STAIRS[] = {10, 25, 40, 25, 10, 0};
constexpr int STAIR_COUNT = 6;
constexpr double LOAD_W = 25.0;
constexpr double LOAD_SHARE = 0.30; // of the stall torque

// Set-point and load torque for every period of one run.
struct Plan {
    std::vector<double> w;
    std::vector<double> load;
    int tune_at;     // the last period of the pulser: tuning that acts once acts after it
    int stairs_from; // first period of the first stair
    int stair_len;
    int load_from;
    int end;
};

void hold(Plan& plan, int from, int to, double w) {
    for (int n = from; n < to; ++n)
        plan.w[n] = w;
}

double stall_torque() {
    Motor_params p{};
    sim_device_params(&p);
    return motor_sim_stall_torque(p);
}

Plan make_plan(int lead_in) {
    Plan plan{};
    const int pulser = lead_in;
    const int rest = pulser + periods(60.0);
    plan.tune_at = rest - 1;
    plan.stairs_from = rest + periods(5.0);
    plan.stair_len = periods(10.0);
    const int settle = plan.stairs_from + STAIR_COUNT * plan.stair_len;
    plan.load_from = settle + periods(10.0);
    plan.end = plan.load_from + periods(10.0);
    plan.w.assign(plan.end, 0.0);
    plan.load.assign(plan.end, 0.0);
    for (int s = 0; s < 60; ++s) // 1 s low, 1 s high
        hold(plan, pulser + periods(s), pulser + periods(s + 1), s % 2 == 0 ? 15.0 : 35.0);
    for (int i = 0; i < STAIR_COUNT; ++i) {
        const int from = plan.stairs_from + i * plan.stair_len;
        hold(plan, from, from + plan.stair_len, STAIRS[i]);
    }
    hold(plan, settle, plan.end, LOAD_W);
    std::fill(plan.load.begin() + plan.load_from, plan.load.end(), LOAD_SHARE * stall_torque());
    return plan;
}

// ---- strategies ----

struct Pid {
    double k, Ti, Td, Tt;
};
constexpr Pid DESIGNED{0.022, 0.6, 0.025, 0.1};

enum class Kind { DEFAULTS, RULE, ADAPTIVE, OPTIMAL, FIXED };

struct Strategy {
    Kind kind;
    const char* name;
    Tuning_rule rule; // RULE: one of the window's rule presets
    Pid pid;   // FIXED
};

// What one run saw, period by period, and what its tuning did.
struct Run {
    const Plan* plan;
    Strategy strategy;
    std::vector<double> speed; // the plant's true speed after each step
    std::vector<int> limited;
    bool tuned;         // the tuning that acts once was applied
    char note[64];      // why not, when it was not
    double critical[2]; // the model's (Kkrit, Tkrit) at the end of the pulser
};

const char* tune_state_text(int state) {
    switch (state) {
    case ARX_TUNE_UNTRAINED:
        return "model untrained";
    case ARX_TUNE_UNSTABLE:
        return "model unstable";
    case ARX_TUNE_NO_CROSSING:
        return "no critical point";
    case ARX_TUNE_WRONG_DIRECTION:
        return "negative static gain";
    default:
        return "ready";
    }
}

void apply_rule(Run& run) {
    const int state = arx_tune_state();
    if (state != ARX_TUNE_READY) {
        std::snprintf(run.note, sizeof run.note, "not applied: %s", tune_state_text(state));
        return;
    }
    // As "Auto-tune (once)" does with the rule chosen.
    const Tuning_rule& r = run.strategy.rule;
    arx_set_zn(r.k_factor, r.Ti_factor, r.Td_factor);
    double k = 0.0, Ti = 0.0, Td = 0.0;
    arx_zn_tune(&k, &Ti, &Td);
    reg_set_pid(k, Ti, Td);
    run.tuned = true;
}

void apply_optimal(Run& run) {
    double k = 0.0, Ti = 0.0, Td = 0.0, Tt = 0.0;
    const int result = arx_optimal_tune(reg_get_law(), &k, &Ti, &Td, &Tt);
    if (result != 0) {
        std::snprintf(run.note, sizeof run.note, "not applied: arx_optimal_tune returned %d",
                      result);
        return;
    }
    reg_set_params(k, Ti, Td, 1.0, 1.0, Tt);
    run.tuned = true;
}

// Runs on the input-notification thread between two steps; the main thread waits in
// loop_run, and the model learns only inside the steps, so reading it here races nothing.
void tune_once(Run& run) {
    arx_get_model(nullptr, nullptr, run.critical, nullptr, nullptr);
    switch (run.strategy.kind) {
    case Kind::RULE:
        apply_rule(run);
        break;
    case Kind::OPTIMAL:
        apply_optimal(run);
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

void after_step(int64_t step, void* user) {
    Run& run = *static_cast<Run*>(user);
    const Plan& plan = *run.plan;
    if (step >= plan.end) return;
    run.speed[step] = sim_device_speed();
    run.limited[step] = reg_get_limit();
    if (step == plan.tune_at) tune_once(run);
    if (step + 1 < plan.end) {
        reg_set_w(plan.w[step + 1]);
        sim_device_set_load(plan.load[step + 1]);
    }
}

Run run_strategy(const Plan& plan, const Strategy& strategy) {
    Run run{};
    run.plan = &plan;
    run.strategy = strategy;
    run.speed.assign(plan.end, 0.0);
    run.limited.assign(plan.end, 0);
    Loop_settings settings;
    settings.w = plan.w[0];
    settings.adaptive = strategy.kind == Kind::ADAPTIVE ? 1 : 0;
    sim_device_set_load(plan.load[0]);
    Loop_hooks hooks;
    hooks.after = after_step;
    hooks.user = &run;
    if (loop_run(settings, plan.end, hooks) != 0) {
        std::fprintf(stderr, "the simulator did not open\n");
        std::exit(1);
    }
    sim_device_set_load(0.0);
    return run;
}

// ---- figures ----

struct Quality {
    double iae;           // true speed over the six stairs, rev
    double overshoot;     // worst stair, % of its size
    double settle;        // worst stair, s to stay within 5 % of the size; < 0: never
    int saturated;        // periods at an output limit while w > 0 on the stairs
    int oscillating;      // stairs whose last 5 s swing more than 2 rev/s
    double dip;           // rev/s below the set-point after the load step
    double recovery;      // s to stay within 1 rev/s after the load step; < 0: never
    double k, Ti, Td, Tt; // in force at the end
};

// Time from `from` to the end of the last period in [from, to) outside `band` of `target`;
// -1 when the last period is still outside.
double time_to_stay(const std::vector<double>& y, int from, int to, double target, double band) {
    int last = from - 1;
    for (int n = from; n < to; ++n)
        if (std::fabs(y[n] - target) > band) last = n;
    return last == to - 1 ? -1.0 : (last + 1 - from) * T;
}

void add_stair(const Run& run, int i, Quality& q) {
    const Plan& plan = *run.plan;
    const int from = plan.stairs_from + i * plan.stair_len, to = from + plan.stair_len;
    const double start = plan.w[from - 1], target = plan.w[from];
    const double size = std::fabs(target - start), up = target > start ? 1.0 : -1.0;
    double beyond = 0.0, lo = run.speed[to - 1], hi = lo;
    for (int n = from; n < to; ++n) {
        q.iae += std::fabs(plan.w[n] - run.speed[n]) * T;
        beyond = std::max(beyond, up * (run.speed[n] - target));
        if (target > 0.0) q.saturated += run.limited[n] != 0 ? 1 : 0;
        if (n >= to - periods(5.0)) {
            lo = std::min(lo, run.speed[n]);
            hi = std::max(hi, run.speed[n]);
        }
    }
    q.overshoot = std::max(q.overshoot, 100.0 * beyond / size);
    const double settle = time_to_stay(run.speed, from, to, target, 0.05 * size);
    q.settle = (settle < 0.0 || q.settle < 0.0) ? -1.0 : std::max(q.settle, settle);
    q.oscillating += hi - lo > 2.0 ? 1 : 0;
}

Quality measure(const Run& run) {
    Quality q{};
    for (int i = 0; i < STAIR_COUNT; ++i)
        add_stair(run, i, q);
    const Plan& plan = *run.plan;
    const auto lowest = std::min_element(run.speed.begin() + plan.load_from, run.speed.end());
    q.dip = LOAD_W - *lowest;
    q.recovery = time_to_stay(run.speed, plan.load_from, plan.end, LOAD_W, 1.0);
    const Pid_law law = reg_get_law();
    q.k = law.k;
    q.Ti = law.Ti;
    q.Td = law.Td;
    q.Tt = law.Tt;
    return q;
}

// ---- the reference: Nelder-Mead over log k, log Ti, log Td, log Tt ----

constexpr double MAX_OVERSHOOT = 10.0; // %

bool feasible(const Quality& q) {
    return q.overshoot <= MAX_OVERSHOOT && q.oscillating == 0;
}

using Point = std::array<double, 4>;

Pid pid_of(const Point& x) {
    return {std::exp(x[0]), std::exp(x[1]), std::exp(x[2]), std::exp(x[3])};
}

struct Search {
    const Plan* plan;
    int budget;                                     // runs
    std::chrono::steady_clock::time_point deadline; // keeps the whole program within its time
    int evaluations = 0;
    bool found = false;
    Pid best{};
    double best_iae = 0.0;

    bool can_spend(int runs) const {
        return evaluations + runs <= budget && std::chrono::steady_clock::now() < deadline;
    }
};

// IAE plus a penalty that grows with the breach, so the simplex walks back into the region
// that meets the constraints.
double cost(Search& s, const Point& x) {
    const Pid pid = pid_of(x);
    const Quality q = measure(run_strategy(*s.plan, {Kind::FIXED, "candidate", {}, pid}));
    ++s.evaluations;
    if (feasible(q) && (!s.found || q.iae < s.best_iae)) {
        s.found = true;
        s.best = pid;
        s.best_iae = q.iae;
    }
    return q.iae + 2.0 * std::max(0.0, q.overshoot - MAX_OVERSHOOT) + 20.0 * q.oscillating;
}

using Simplex = std::array<Point, 5>;
using Costs = std::array<double, 5>;

// Largest distance of a vertex from the best one, in log units.
double spread(const Simplex& x, int best) {
    double widest = 0.0;
    for (const Point& p : x)
        for (int d = 0; d < 4; ++d)
            widest = std::max(widest, std::fabs(p[d] - x[best][d]));
    return widest;
}

// One Nelder-Mead step on the simplex; a point the budget no longer pays for costs infinity,
// which ends the search.
void simplex_step(Search& s, Simplex& x, Costs& f) {
    const auto paid = [&s](const Point& p) {
        return s.can_spend(1) ? cost(s, p) : std::numeric_limits<double>::infinity();
    };
    nelder_mead_step<4>(paid, x, f);
}

// Nelder-Mead until the budget is spent, starting afresh around the best point whenever the
// simplex has shrunk to a point (a collapsed simplex can stall off the optimum).
void nelder_mead(Search& s, Point start) {
    // From the designed values towards a faster loop: more gain and derivative, shorter
    // integral and tracking times.
    const double step[4] = {0.4, -0.5, 0.4, -1.0};
    double start_cost = cost(s, start);
    while (s.can_spend(6)) {
        Simplex x{};
        Costs f{};
        x[0] = start;
        f[0] = start_cost;
        for (int v = 1; v < 5; ++v) {
            x[v] = start;
            x[v][v - 1] += step[v - 1];
            f[v] = cost(s, x[v]);
        }
        int best = 0;
        do {
            simplex_step(s, x, f);
            best = static_cast<int>(std::min_element(f.begin(), f.end()) - f.begin());
        } while (s.can_spend(2) && spread(x, best) > 0.02);
        start = x[best];
        start_cost = f[best];
    }
}

// ---- printing ----

void print_time(double seconds) {
    if (seconds < 0.0)
        std::printf(" %7s", "never");
    else
        std::printf(" %7.2f", seconds);
}

void print_header() {
    std::printf("%-16s %7s %6s %7s %7s %4s %3s %6s %7s %8s %7s %7s %7s\n", "strategy", "IAE",
                "ratio", "os %", "settle", "sat", "osc", "dip", "recover", "k", "Ti", "Td", "Tt");
}

void print_row(const Run& run, const Quality& q, double reference_iae) {
    std::printf("%-16s %7.2f %6.2f %7.1f", run.strategy.name, q.iae, q.iae / reference_iae,
                q.overshoot);
    print_time(q.settle);
    std::printf(" %4d %3d %6.2f", q.saturated, q.oscillating, q.dip);
    print_time(q.recovery);
    std::printf(" %8.5f %7.4f %7.4f %7.4f", q.k, q.Ti, q.Td, q.Tt);
    if (run.note[0] != '\0') std::printf("  (%s)", run.note);
    std::printf("\n");
}

struct Row {
    Run run;
    Quality quality;
};

bool goal_met(const Quality& q, const Quality& ref, double ratio) {
    return q.iae <= ratio * ref.iae && feasible(q);
}

void print_goals(const std::vector<Row>& rows) {
    const Quality& ref = rows.back().quality;
    bool preset = false;
    for (const Row& r : rows) {
        const Quality& q = r.quality;
        if (r.run.strategy.kind == Kind::RULE && r.run.tuned) preset |= goal_met(q, ref, 1.5);
        if (r.run.strategy.kind == Kind::ADAPTIVE)
            std::printf("goal adaptive (no oscillation, IAE <= 1.5 x ref): %s\n",
                        q.oscillating == 0 && q.iae <= 1.5 * ref.iae ? "met" : "NOT met");
        if (r.run.strategy.kind == Kind::OPTIMAL) {
            const bool met = r.run.tuned && goal_met(q, ref, 1.25) && q.recovery >= 0.0 &&
                             ref.recovery >= 0.0 && q.recovery <= 1.5 * ref.recovery;
            std::printf("goal model-optimal (IAE <= 1.25 x ref, os <= 10 %%, no oscillation, "
                        "recovery <= 1.5 x ref): %s\n",
                        met ? "met" : "NOT met");
        }
    }
    std::printf("goal preset (one rule with IAE <= 1.5 x ref, os <= 10 %%): %s\n",
                preset ? "met" : "NOT met");
}

std::vector<Strategy> strategies() {
    std::vector<Strategy> list{{Kind::DEFAULTS, "defaults", {}, {}}};
    for (const Tuning_rule& r : TUNING_RULES)
        list.push_back({Kind::RULE, r.name, r, {}});
    list.push_back({Kind::ADAPTIVE, "adaptive", {}, {}});
    list.push_back({Kind::OPTIMAL, "model-optimal", {}, {}});
    return list;
}

void report_seed(int seed, int lead_in, const Pid& reference) {
    const Plan plan = make_plan(lead_in);
    std::vector<Row> rows;
    for (const Strategy& s : strategies()) {
        Run run = run_strategy(plan, s);
        const Quality q = measure(run);
        rows.push_back({std::move(run), q});
    }
    Run ref = run_strategy(plan, {Kind::FIXED, "reference", {}, reference});
    const Quality ref_q = measure(ref);
    rows.push_back({std::move(ref), ref_q});
    std::printf("\nseed %d (lead-in %d periods at rest): Kkrit %.5f, Tkrit %.4f s at the end of "
                "the pulser\n",
                seed, lead_in, rows[0].run.critical[0], rows[0].run.critical[1]);
    print_header();
    for (const Row& r : rows)
        print_row(r.run, r.quality, ref_q.iae);
    print_goals(rows);
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: control_quality [--quick]\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const int leads[] = {0, 5, 11};
    const int seeds = quick ? 1 : 3;

    const Plan search_plan = make_plan(leads[0]);
    // Each run takes about a second of wall time; the deadline keeps the program within ten
    // minutes on a busy machine.
    Search search{&search_plan, quick ? 8 : 300, started + std::chrono::seconds(quick ? 60 : 400)};
    nelder_mead(search, {std::log(DESIGNED.k), std::log(DESIGNED.Ti), std::log(DESIGNED.Td),
                         std::log(DESIGNED.Tt)});
    const Pid reference = search.found ? search.best : DESIGNED;
    std::printf("reference: %d runs of Nelder-Mead on seed 0; %s k %.5f, Ti %.4f, Td %.4f, "
                "Tt %.4f\n",
                search.evaluations,
                search.found ? "best with os <= 10 % and no oscillation:"
                             : "nothing met the constraints, the designed values stand in:",
                reference.k, reference.Ti, reference.Td, reference.Tt);

    for (int s = 0; s < seeds; ++s)
        report_seed(s, leads[s], reference);
    std::printf("\nIAE: |w - true speed| x 0.07 s summed over the six stairs (rev). os: worst "
                "overshoot, %% of the stair. settle: worst stair, s to stay within 5 %%. sat: "
                "periods at an output limit while w > 0. osc: stairs swinging > 2 rev/s over "
                "their last 5 s. dip: rev/s below 25 after a load of %.0f %% of the stall torque "
                "(%.4f N m); recover: s to stay within 1 rev/s. k..Tt: in force at the end.\n",
                100.0 * LOAD_SHARE, LOAD_SHARE * stall_torque());
    arx_free();
    graph_wave_free();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("wall time %.1f s\n", wall);
    return 0;
}

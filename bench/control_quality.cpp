// Control quality on a set of simulated motors, in virtual time through the whole loop: how
// well each way of tuning the PID tracks a staircase of set-points and rides out a load step
// (the sequence: bench/quality_run.h), against a reference PID found for each motor in the same
// run by a direct search on that motor; whether the model-optimal tuning keeps its promise;
// whether w = 0 stops every motor; and how much the learnt Kkrit varies with the noise a run
// meets.
//
// Run by hand: control_quality [--quick] (--quick: one noise stretch and a small search).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bench/quality_run.h"
#include "control/sys_model.h"
#include "plot/graph.h"
#include "control/nelder_mead.h"

namespace {

// ---- the motors ----

Motor_params defaults() {
    Motor_params p{};
    motor_sim_defaults(&p);
    return p;
}

std::vector<Motor_case> motors() {
    Motor_params light = defaults();
    light.inertia *= 0.4;
    Motor_params bipolar = defaults();
    bipolar.bipolar = 1;
    // Tops out near 29 rev/s: the 40 rev/s stair holds the drive at its limit.
    Motor_params low_supply = defaults();
    low_supply.supply_v = 7.2;
    return {{"default", defaults(), 70, 0},
            {"inertia x0.4", light, 70, 0},
            {"bipolar bridge, Bidirect", bipolar, 70, 1},
            {"200 ms period", defaults(), 200, 0},
            {"7.2 V supply", low_supply, 70, 0}};
}

// Lead-ins at rest before the pulser, in periods: each run meets another stretch of the noise.
constexpr int LEADS[] = {0, 5, 11, 17, 23};

// ---- the reference: Nelder-Mead over log k, log Ti, log Td, log Tt ----

using Point = std::array<double, 4>;

Pid pid_of(const Point& x) {
    return {std::exp(x[0]), std::exp(x[1]), std::exp(x[2]), std::exp(x[3])};
}

struct Search {
    const Motor_case* motor;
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
    const Quality q =
        measure(run_strategy(*s.motor, *s.plan, {Kind::FIXED, "candidate", {}, pid}));
    ++s.evaluations;
    if (feasible(q) && (!s.found || q.iae < s.best_iae)) {
        s.found = true;
        s.best = pid;
        s.best_iae = q.iae;
    }
    return q.iae + 2.0 * std::max(0.0, q.overshoot - QUALITY_MAX_OVERSHOOT) + 20.0 * q.oscillating;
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

Pid reference_pid(const Motor_case& motor, bool quick, std::chrono::seconds allowed) {
    const Plan plan = make_plan(motor, LEADS[0]);
    Search search{&motor, &plan, quick ? 8 : 250, std::chrono::steady_clock::now() + allowed};
    nelder_mead(search, {std::log(DESIGNED.k), std::log(DESIGNED.Ti), std::log(DESIGNED.Td),
                         std::log(DESIGNED.Tt)});
    const Pid reference = search.found ? search.best : DESIGNED;
    std::printf("reference: %d runs of Nelder-Mead; %s k %.5f, Ti %.4f, Td %.4f, Tt %.4f\n",
                search.evaluations,
                search.found ? "best with os <= 10 % and no oscillation:"
                             : "nothing met the constraints, the designed values stand in:",
                reference.k, reference.Ti, reference.Td, reference.Tt);
    return reference;
}

// ---- printing ----

void print_time(double seconds) {
    if (seconds < 0.0)
        std::printf(" %7s", "never");
    else
        std::printf(" %7.2f", seconds);
}

void print_header() {
    std::printf("%-17s %7s %6s %6s %7s %4s %5s %3s %6s %7s %4s %9s %8s %7s %7s %7s\n",
                "strategy", "IAE", "ratio", "os %", "settle", "sat", "held", "osc", "dip",
                "recover", "rst", "stop rev", "k", "Ti", "Td", "Tt");
}

struct Row {
    Run run;
    Quality quality;
};

void print_row(const Row& r, double reference_iae) {
    const Quality& q = r.quality;
    std::printf("%-17s %7.2f %6.2f %6.1f", r.run.strategy.name, q.iae, q.iae / reference_iae,
                q.overshoot);
    print_time(q.settle);
    std::printf(" %4d %5.2f %3d %6.2f", q.saturated, q.held, q.oscillating, q.dip);
    print_time(q.recovery);
    std::printf(" %4d %9.5f %8.5f %7.4f %7.4f %7.4f", q.restarts, q.stop_drift, q.k, q.Ti, q.Td,
                q.Tt);
    if (r.run.note[0] != '\0') std::printf("  (%s)", r.run.note);
    if (r.run.strategy.kind == Kind::OPTIMAL && r.run.tuned)
        std::printf("  (predicted os %.1f %%)", r.run.predicted_overshoot);
    std::printf("\n");
}

// ---- goals ----

struct Goals {
    bool optimal = true, adaptive = true, stops = true, off_limit = true;
};

// How much longer than the reference the optimal tunings may hold the drive at its limit after a
// set-point fell, s.
constexpr double HELD_MARGIN = 0.5;

bool stopped(const Motor_case& motor, const Quality& q) {
    // A bipolar bridge at zero mean voltage shivers at the PWM rate but must not turn.
    const bool at_rest = motor.params.bipolar ? std::fabs(q.stop_drift) < 0.01 : q.stop_speed == 0.0;
    return at_rest && q.restarts == 0;
}

void check_goals(const Motor_case& motor, const std::vector<Row>& rows, const Quality& ref,
                 Goals& goals) {
    for (const Row& r : rows) {
        const Quality& q = r.quality;
        goals.stops &= stopped(motor, q);
        if (r.run.strategy.kind == Kind::OPTIMAL)
            goals.optimal &= r.run.tuned && feasible(q) && q.iae <= 1.25 * ref.iae;
        if (r.run.strategy.kind == Kind::ADAPTIVE_OPTIMAL)
            goals.adaptive &= feasible(q) && q.iae <= 1.35 * ref.iae;
        if (r.run.strategy.kind == Kind::OPTIMAL || r.run.strategy.kind == Kind::ADAPTIVE_OPTIMAL)
            goals.off_limit &= q.held <= ref.held + HELD_MARGIN;
    }
}

std::vector<Strategy> strategies() {
    std::vector<Strategy> list{{Kind::DEFAULTS, "defaults", {}, {}}};
    for (const Tuning_rule& r : TUNING_RULES)
        list.push_back({Kind::RULE, r.name, r, {}});
    list.push_back({Kind::ADAPTIVE_RULE, "adaptive (rule)", TUNING_RULES[0], {}});
    list.push_back({Kind::ADAPTIVE_OPTIMAL, "adaptive optimal", {}, {}});
    list.push_back({Kind::OPTIMAL, "model-optimal", {}, {}});
    return list;
}

void report_lead(const Motor_case& motor, int lead_in, const Pid& reference, Goals& goals) {
    const Plan plan = make_plan(motor, lead_in);
    std::vector<Row> rows;
    for (const Strategy& s : strategies()) {
        Run run = run_strategy(motor, plan, s);
        const Quality q = measure(run);
        rows.push_back({std::move(run), q});
    }
    Run ref = run_strategy(motor, plan, {Kind::FIXED, "reference", {}, reference});
    const Quality ref_q = measure(ref);
    rows.push_back({std::move(ref), ref_q});
    std::printf("\n%s, lead-in %d periods: Kkrit %.5f, Tkrit %.4f s at the end of the pulser\n",
                motor.name, lead_in, rows[0].run.critical[0], rows[0].run.critical[1]);
    print_header();
    for (const Row& r : rows)
        print_row(r, ref_q.iae);
    check_goals(motor, rows, ref_q, goals);
}

// Kkrit at the end of the pulser over the lead-ins; spread = (max - min) / mean.
double kkrit_spread(const Motor_case& motor) {
    std::vector<double> k;
    for (int lead : LEADS) {
        const Run run = run_strategy(motor, make_plan(motor, lead), {Kind::DEFAULTS, "", {}, {}});
        k.push_back(run.critical[0]);
    }
    const auto [lo, hi] = std::minmax_element(k.begin(), k.end());
    double mean = 0.0;
    for (double v : k)
        mean += v / k.size();
    std::printf("%s: Kkrit over %zu noise stretches:", motor.name, k.size());
    for (double v : k)
        std::printf(" %.5f", v);
    const double spread = mean > 0 ? (*hi - *lo) / mean : 0.0;
    std::printf("; spread %.1f %%\n", 100 * spread);
    return spread;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: control_quality [--quick]\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    Goals goals;
    double widest_spread = 0.0;
    for (const Motor_case& motor : motors()) {
        std::printf("\n==== %s (period %d ms%s) ====\n", motor.name, motor.period_ms,
                    motor.bidirect ? ", Bidirect" : "");
        // The searches take most of the time: about three minutes a motor keeps a full run of
        // the five within twenty-five minutes on a busy machine.
        const Pid reference =
            reference_pid(motor, quick, std::chrono::seconds(quick ? 60 : 180));
        const int leads = quick ? 1 : 3;
        for (int i = 0; i < leads; ++i)
            report_lead(motor, LEADS[i], reference, goals);
        widest_spread = std::max(widest_spread, kkrit_spread(motor));
    }
    std::printf("\nIAE: |w - true speed| x T summed over the six stairs (rev). os: worst "
                "overshoot, %% of the stair. settle: worst stair, s to stay within 5 %%. sat: "
                "periods at an output limit while w > 0. held: s at an output limit from the start "
                "of a falling stair, the longest. osc: stairs swinging > 2 rev/s over "
                "their last 5 s. dip: rev/s below 25 after a load of %.0f %% of the stall torque; "
                "recover: s to stay within 1 rev/s. rst: restarts at w = 0 (true speed above 1 "
                "rev/s after falling below 0.5). stop rev: turns over the last 5 s at w = 0. "
                "k..Tt: in force at the end.\n",
                100.0 * QUALITY_LOAD_SHARE);
    std::printf("goal model-optimal (IAE <= 1.25 x ref, os <= 10 %%, no oscillation, every "
                "motor): %s\n",
                goals.optimal ? "met" : "NOT met");
    std::printf("goal adaptive optimal (IAE <= 1.35 x ref, os <= 10 %%, no oscillation, every "
                "motor): %s\n",
                goals.adaptive ? "met" : "NOT met");
    std::printf("goal stop at w = 0 (every strategy, every motor): %s\n",
                goals.stops ? "met" : "NOT met");
    std::printf("goal off the limit (model-optimal and adaptive optimal held <= ref + %.1f s, every "
                "motor): %s\n",
                HELD_MARGIN, goals.off_limit ? "met" : "NOT met");
    std::printf("goal Kkrit spread <= 10 %% (widest %.1f %%): %s\n", 100 * widest_spread,
                widest_spread <= 0.10 ? "met" : "NOT met");
    arx_free();
    graph_wave_free();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("wall time %.1f s\n", wall);
    return 0;
}

// arx_update per call with learning on every call and every iteration running (threshold
// below the noise floor). Counter "goal_headroom": the goal for those settings over the CPU
// time of one call (above 1: faster than the goal). Then the model-optimal search, in full and
// from constants found before.
#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "control/tuning.h"
#include "tests/model/arx_plant.h"

#include <benchmark/benchmark.h>

namespace {

// Fills the store, so that every timed call learns over all its rows.
Arx_plant prepare(int patterns, int cycles) {
    arx_init();
    arx_set_filter(40);
    arx_set_learning(cycles, 0.001);
    arx_setup(patterns, 0.05);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 7);
    for (int i = 0; i < patterns; ++i) {
        double u, y;
        arx_plant_step(plant, &u, &y);
        arx_update(u, y, nullptr, nullptr, nullptr);
    }
    return plant;
}

void BM_arx_update(benchmark::State& state) {
    const int patterns = static_cast<int>(state.range(0));
    const int cycles = static_cast<int>(state.range(1));
    const double goal_seconds = static_cast<double>(state.range(2)) * 1e-6;
    Arx_plant plant = prepare(patterns, cycles);
    double iterations = 0.0;
    for (auto _ : state) {
        double u, y, y_pred;
        arx_plant_step(plant, &u, &y);
        arx_update(u, y, &y_pred, nullptr, nullptr);
        benchmark::DoNotOptimize(y_pred);
        int learnt;
        arx_get_model(nullptr, nullptr, nullptr, nullptr, &learnt);
        iterations += learnt;
    }
    state.counters["learn_cycles"] = iterations / static_cast<double>(state.iterations());
    state.counters["goal_headroom"] =
        benchmark::Counter(goal_seconds, benchmark::Counter::kIsIterationInvariantRate);
    arx_free();
}

// patterns, cycles, goal in microseconds
BENCHMARK(BM_arx_update)
    ->Args({200, 50, 100})
    ->Args({1024, 1024, 5000})
    ->Unit(benchmark::kMicrosecond);

// One model-optimal tuning of a learnt motor model at the shortest control period (50 ms).
// Counter "period_share": its CPU time over that period; the goal is at most 0.2.
void BM_arx_optimal_tune(benchmark::State& state) {
    Arx_plant plant = prepare(200, 50);
    arx_plant_teach(plant, 200);
    reg_init(50); // the law's N and beta as the program starts with them
    reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
    double k = 0, Ti = 0, Td = 0, Tt = 0;
    int result = 0;
    for (auto _ : state) {
        result = arx_optimal_tune(reg_get_law(), &k, &Ti, &Td, &Tt);
        benchmark::DoNotOptimize(k);
    }
    if (result != 0) state.SkipWithError("the learnt model gave no tuning");
    state.counters["period_share"] = benchmark::Counter(
        0.05, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    arx_free();
}

BENCHMARK(BM_arx_optimal_tune)->Unit(benchmark::kMillisecond);

// The search an adaptive tuner runs when the model has barely moved: from constants found for
// it before, set 5 % off towards the safe side as a model whose gain fell that much would leave
// them (within the bounds, as the search needs). Goal: 0.5 ms.
void BM_optimal_tune_near(benchmark::State& state) {
    Arx_plant plant = prepare(200, 50);
    arx_plant_teach(plant, 200);
    reg_init(50);
    reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
    Arx_snapshot model;
    arx_get_snapshot(&model);
    Pid_law near = reg_get_law();
    if (arx_optimal_tune(near, &near.k, &near.Ti, &near.Td, &near.Tt) != 0) {
        state.SkipWithError("the learnt model gave no tuning");
        return;
    }
    near.k *= 0.95;
    near.Ti *= 1.05;
    near.Td *= 0.95;
    Tuning_result found{};
    int result = 0;
    for (auto _ : state) {
        result = tuning_optimise_near(model.model, model.Kkrit, model.Tkrit, near, &found);
        benchmark::DoNotOptimize(found.k);
    }
    if (result != 0) state.SkipWithError("no constants near the start met the bounds");
    arx_free();
}
BENCHMARK(BM_optimal_tune_near)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

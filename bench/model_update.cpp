// arx_update per call with learning on every call and every iteration running (threshold
// below the noise floor). Counter "goal_headroom": the goal for those settings over the CPU
// time of one call (above 1: faster than the goal).
#include "control/sys_model.h"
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

} // namespace

BENCHMARK_MAIN();

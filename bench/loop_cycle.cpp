// The closed loop on the motor simulator in virtual time: how fast it simulates, and what one
// control step (on_input_buffer) costs in CPU time against its period.
#include <time.h>

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>

#include "control/sys_model.h"
#include "engine/loop_run.h"
#include "plot/graph.h"

namespace {

// CLOCK_THREAD_CPUTIME_ID: the calling thread; CLOCK_PROCESS_CPUTIME_ID: all threads.
double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Counters: "sim_per_wall" simulated seconds per wall-clock second (goal: 200 or more);
// "sim_per_cpu" simulated seconds per CPU second of all the process's threads, which does
// not depend on how busy the machine is.
void BM_loop_speed(benchmark::State& state) {
    Engine_config settings;
    settings.regulator.w = 25.0;
    constexpr int64_t STEPS = 286; // 20 s at 70 ms
    double simulated = 0.0;
    const double cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        loop_run(settings, STEPS);
        simulated += static_cast<double>(engine_steps()) * settings.period_ms * 1e-3;
    }
    state.counters["sim_per_wall"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["sim_per_cpu"] = simulated / (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start);
    arx_free();
    graph_wave_free();
}
BENCHMARK(BM_loop_speed)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU time of the steps after the model's store has filled.
struct Step_clock {
    int64_t from_step;
    double started;
    double total;
    double worst;
    int64_t measured;
    double learn_cycles;
};

void clock_before(int64_t, const uint8_t*, int32_t, void* user) {
    static_cast<Step_clock*>(user)->started = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
}

void clock_after(int64_t step, const uint8_t*, int32_t, void* user) {
    Step_clock* clock = static_cast<Step_clock*>(user);
    const double spent = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - clock->started;
    if (step < clock->from_step) return;
    clock->total += spent;
    clock->worst = std::max(clock->worst, spent);
    ++clock->measured;
    int cycles = 0;
    arx_get_model(nullptr, nullptr, nullptr, nullptr, &cycles);
    clock->learn_cycles += cycles;
}

// Args: rate, period ms, patterns, cycles, max error in thousandths. Counters: "fraction" the
// mean CPU time of a step over its period (goals: 1 % at the defaults, 15 % at the heaviest),
// "worst" the largest single step over the period, "learn_cycles" iterations per step.
void BM_step_cpu(benchmark::State& state) {
    Engine_config settings;
    settings.rate = static_cast<int>(state.range(0));
    settings.period_ms = static_cast<int>(state.range(1));
    settings.model.patterns = static_cast<int>(state.range(2));
    settings.model.cycles = static_cast<int>(state.range(3));
    settings.model.max_error = static_cast<double>(state.range(4)) * 1e-3;
    settings.regulator.w = 25.0;
    constexpr int64_t MEASURED = 100;
    Step_clock clock{settings.model.patterns + 10, 0.0, 0.0, 0.0, 0, 0.0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        loop_run(settings, clock.from_step + MEASURED, {clock_before, clock_after, nullptr, &clock});
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double period = settings.period_ms * 1e-3;
    const double steps = static_cast<double>(std::max<int64_t>(clock.measured, 1));
    state.counters["step_us"] = 1e6 * clock.total / steps;
    state.counters["fraction"] = clock.total / steps / period;
    state.counters["worst"] = clock.worst / period;
    state.counters["learn_cycles"] = clock.learn_cycles / steps;
    arx_free();
    graph_wave_free();
}
BENCHMARK(BM_step_cpu)
    ->Args({48000, 70, 200, 50, 1000})  // the defaults
    ->Args({48000, 70, 200, 50, 1})     // the defaults, every iteration running
    ->Args({192000, 50, 1024, 1024, 1}) // the heaviest
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

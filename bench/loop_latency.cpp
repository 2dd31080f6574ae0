// Loop latency on the motor simulator: from the end of an input buffer to the first played
// output sample that carries the duty of that buffer's control step, for several output
// delays D. The engine's arithmetic predicts D modulo P/2 after the buffer, when the step
// takes less than that; with virtual time a step takes no simulated time, and a refill that
// falls on the very sample the buffer ends is serviced first, so D = 0 shows P/2.
#include <algorithm>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/cycle/loop_rig.h"

namespace {

constexpr int64_t FIRST_CHANGE = 12; // the motor and the coupling have settled by then
constexpr int64_t CHANGE_EVERY = 4;
constexpr int64_t STEPS = 60;

// What the tap saw (left channel of the played wave, by position) and where each input
// buffer ended. Sized before the run; the tap and the hook only write into it.
struct Latency_probe {
    std::vector<uint8_t> played;
    std::vector<int64_t> buffer_end;
};

void probe_tap(int64_t position, const uint8_t* played, const uint8_t*, int32_t frames,
               void* user) {
    Latency_probe* probe = static_cast<Latency_probe*>(user);
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t at = position + i;
        if (at >= static_cast<int64_t>(probe->played.size())) return;
        probe->played[at] = played != nullptr ? played[2 * i] : 128;
    }
}

// Every CHANGE_EVERY steps the manual duty flips between 0.3 and 0.7 before the step runs.
void flip_duty(void* user) {
    const int64_t step = loop_rig::steps.load(std::memory_order_relaxed);
    (void)user;
    if (step >= FIRST_CHANGE && (step - FIRST_CHANGE) % CHANGE_EVERY == 0) {
        reg_set_manual(1, ((step - FIRST_CHANGE) / CHANGE_EVERY) % 2 == 0 ? 0.7 : 0.3);
    }
}

void note_end(int64_t step, void* user) {
    Latency_probe* probe = static_cast<Latency_probe*>(user);
    if (step < static_cast<int64_t>(probe->buffer_end.size())) {
        probe->buffer_end[step] = sim_device_position();
    }
}

// Frames from the end of buffer `step` to the first sample at a level not played in the
// quarter period before it; -1 if none was seen.
int64_t latency_frames(const Latency_probe& probe, int64_t step, int64_t quarter) {
    const int64_t end = probe.buffer_end[step];
    const std::set<uint8_t> before(probe.played.begin() + (end - quarter),
                                   probe.played.begin() + end);
    for (int64_t at = end; at < static_cast<int64_t>(probe.played.size()); ++at) {
        if (before.count(probe.played[at]) == 0) return at - end;
    }
    return -1;
}

// Arg: D in ms. Counters in ms: "latency" mean, "min", "max", "expected" = D mod P/2.
void BM_loop_latency(benchmark::State& state) {
    Loop_settings settings;
    settings.delay_ms = static_cast<int>(state.range(0));
    settings.manual = 1;
    settings.manual_duty = 0.3;
    const int64_t period_frames = 2 * ((2 * settings.rate * settings.period_ms) / 4000);
    Latency_probe probe;
    probe.played.assign((STEPS + 4) * period_frames, 128);
    probe.buffer_end.assign(STEPS, 0);
    double sum = 0.0, low = 1e9, high = -1.0;
    int count = 0;
    for (auto _ : state) {
        sim_device_set_tap(probe_tap, &probe);
        loop_run(settings, STEPS, {flip_duty, note_end, &probe});
        sim_device_set_tap(nullptr, nullptr);
        for (int64_t step = FIRST_CHANGE; step < STEPS; step += CHANGE_EVERY) {
            const int64_t frames = latency_frames(probe, step, period_frames / 4);
            if (frames < 0) continue;
            const double ms = 1e3 * static_cast<double>(frames) / settings.rate;
            sum += ms;
            low = std::min(low, ms);
            high = std::max(high, ms);
            ++count;
        }
    }
    state.counters["latency"] = count > 0 ? sum / count : -1.0;
    state.counters["min"] = low;
    state.counters["max"] = high;
    state.counters["expected"] = settings.delay_ms % (settings.period_ms / 2);
    state.counters["changes"] = count;
    arx_free();
    graph_wave_free();
}
BENCHMARK(BM_loop_latency)->Arg(0)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

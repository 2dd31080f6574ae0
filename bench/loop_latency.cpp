// Loop latency on the motor simulator, for several output delays D, from the end of an input
// buffer to
// - "refill": the first output refill that uses the duty of that buffer's control step. The
//   engine's arithmetic predicts D modulo P/2 when the step takes less than that; in virtual
//   time a step takes no simulated time, and a refill that falls on the very sample the
//   buffer ends is serviced first, so D = 0 gives P/2;
// - "latency": the first played sample that carries that duty. The refilled buffer queues
//   behind the other output buffer, which is playing, so this is the refill plus P/2.
#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/sim_device.h"
#include "control/regulator.h"
#include "control/sys_model.h"
#include "engine/loop_run.h"
#include "plot/graph.h"

namespace {

constexpr int64_t FIRST_CHANGE = 12; // the motor and the coupling have settled by then
constexpr int64_t CHANGE_EVERY = 4;
constexpr int64_t STEPS = 60;

// What the tap saw (left channel of the played wave, by position) and where each input
// buffer ended. Sized before the run; the tap and the hook only write into it.
struct Latency_probe {
    std::vector<uint8_t> played;
    std::vector<int64_t> buffer_end;
    // per refill: where the timeline stood and how many control steps had run
    std::vector<int64_t> refill_at;
    std::vector<int64_t> refill_steps;
    std::atomic<size_t> refills{0};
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
void flip_duty(int64_t step, const uint8_t*, int32_t, void*) {
    if (step >= FIRST_CHANGE && (step - FIRST_CHANGE) % CHANGE_EVERY == 0) {
        reg_set_manual(1, ((step - FIRST_CHANGE) / CHANGE_EVERY) % 2 == 0 ? 0.7 : 0.3);
    }
}

void note_end(int64_t step, const uint8_t*, int32_t, void* user) {
    Latency_probe* probe = static_cast<Latency_probe*>(user);
    if (step < static_cast<int64_t>(probe->buffer_end.size())) {
        probe->buffer_end[step] = sim_device_position();
    }
}

void note_refill(void* user) {
    Latency_probe* probe = static_cast<Latency_probe*>(user);
    const size_t n = probe->refills.load(std::memory_order_relaxed);
    if (n >= probe->refill_at.size()) return;
    probe->refill_at[n] = sim_device_position();
    probe->refill_steps[n] = engine_steps();
    probe->refills.store(n + 1, std::memory_order_release);
}

// Frames from the end of buffer `step` to the first refill after its control step.
int64_t refill_frames(const Latency_probe& probe, int64_t step) {
    const size_t refills = probe.refills.load(std::memory_order_acquire);
    for (size_t i = 0; i < refills; ++i) {
        if (probe.refill_steps[i] > step) return probe.refill_at[i] - probe.buffer_end[step];
    }
    return -1;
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

struct Spread {
    double sum = 0.0, low = 1e9, high = -1.0;
    int count = 0;
    void add(double ms) {
        sum += ms;
        low = std::min(low, ms);
        high = std::max(high, ms);
        ++count;
    }
    double mean() const { return count > 0 ? sum / count : -1.0; }
};

// Arg: D in ms. Counters in ms: "refill" and "latency" means (with their "_min" and "_max"),
// "expected" = D mod P/2; "changes" how many duty changes were timed.
void BM_loop_latency(benchmark::State& state) {
    Engine_config settings;
    settings.delay_ms = static_cast<int>(state.range(0));
    settings.regulator.manual = 1;
    settings.regulator.manual_duty = 0.3;
    const int64_t period_frames = 2 * ((2 * settings.rate * settings.period_ms) / 4000);
    Latency_probe probe;
    probe.played.assign((STEPS + 4) * period_frames, 128);
    probe.buffer_end.assign(STEPS, 0);
    probe.refill_at.assign(4 * STEPS, 0);
    probe.refill_steps.assign(4 * STEPS, 0);
    Spread refill, played;
    const double ms_per_frame = 1e3 / settings.rate;
    for (auto _ : state) {
        sim_device_set_tap(probe_tap, &probe);
        Engine_hooks hooks{flip_duty, note_end, note_refill, &probe};
        loop_run(settings, STEPS, hooks);
        sim_device_set_tap(nullptr, nullptr);
        for (int64_t step = FIRST_CHANGE; step < STEPS - 2; step += CHANGE_EVERY) {
            const int64_t to_refill = refill_frames(probe, step);
            const int64_t to_play = latency_frames(probe, step, period_frames / 4);
            if (to_refill < 0 || to_play < 0) continue;
            refill.add(static_cast<double>(to_refill) * ms_per_frame);
            played.add(static_cast<double>(to_play) * ms_per_frame);
        }
    }
    state.counters["refill"] = refill.mean();
    state.counters["refill_min"] = refill.low;
    state.counters["refill_max"] = refill.high;
    state.counters["latency"] = played.mean();
    state.counters["latency_min"] = played.low;
    state.counters["latency_max"] = played.high;
    state.counters["expected"] = settings.delay_ms % (settings.period_ms / 2);
    state.counters["changes"] = played.count;
    arx_free();
    graph_wave_free();
}
BENCHMARK(BM_loop_latency)->Arg(0)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

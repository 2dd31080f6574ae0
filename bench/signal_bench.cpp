// The signal chain's per-buffer work against same-run baselines: the decoder beside memcpy of
// the same input buffer, the synthesiser beside memset of the same output buffer, and one PID
// step. Both units are first checked against the plain per-sample references.
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "tests/control/signal_reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int rate = 192000;
constexpr int frames = 1920000; // 10 s at 192 kHz, the longest buffer
constexpr size_t bytes = 2 * size_t(frames);

// A quadrature encoder whose pulse rate sweeps from 100 Hz to 5 kHz over the buffer (right
// track a quarter period ahead), +-100 around the mid level, edges softened by the sound
// card's low pass, its 5 Hz AC coupling and 1 LSB of noise.
std::vector<uint8_t> encoder_signal() {
    std::vector<uint8_t> out(bytes);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double pi = std::acos(-1.0);
    const double lowpass = std::exp(-2 * pi * 40000.0 / rate);
    const double highpass = std::exp(-2 * pi * 5.0 / rate);
    double cycles = 0.0;
    double smooth[2] = {0, 0}, coupled[2] = {0, 0}, previous[2] = {0, 0};
    for (int f = 0; f < frames; ++f) {
        const double pulse_rate = 100.0 * std::pow(50.0, double(f) / frames);
        cycles += pulse_rate / rate;
        for (int c = 0; c < 2; ++c) {
            const double phase = cycles + (c == 1 ? 0.25 : 0.0);
            const double square = phase - std::floor(phase) < 0.5 ? 100.0 : -100.0;
            smooth[c] = lowpass * smooth[c] + (1 - lowpass) * square;
            coupled[c] = highpass * (coupled[c] + smooth[c] - previous[c]);
            previous[c] = smooth[c];
            const double v = std::round(128.0 + coupled[c] + noise(rng));
            out[2 * size_t(f) + c] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    }
    return out;
}

const std::vector<uint8_t>& input() {
    static const std::vector<uint8_t> signal = encoder_signal();
    return signal;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Decodes the buffer twice (a measured second buffer) with the unit and with the reference.
bool decoder_matches_reference() {
    Ref_decoder ref;
    enc_init(2, 24, 16);
    ref_enc_init(ref, 2, 24, 16);
    const Enc_state* s = nullptr;
    enc_get_state(&s);
    std::memcpy(ref.last, s->last, 2);
    for (int b = 0; b < 2; ++b) {
        enc_process(input().data(), frames, rate);
        ref_enc_process(ref, input().data(), frames, rate);
    }
    bool same = same_bits(s->speed.load(), ref.speed) && s->speed.load() != 0.0;
    for (int d = 0; d < 4; ++d)
        same = same && s->det[d].count == ref.det[d].count &&
               same_bits(s->det[d].t_last, ref.det[d].t_last) &&
               same_bits(s->det[d].pulse_freq, ref.det[d].pulse_freq);
    return same;
}

void BM_memcpy_input(benchmark::State& st) {
    std::vector<uint8_t> copy(bytes);
    for (auto _ : st) {
        std::memcpy(copy.data(), input().data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_memcpy_input)->Unit(benchmark::kMicrosecond);

void BM_enc_process(benchmark::State& st) {
    if (!decoder_matches_reference()) {
        st.SkipWithError("decoder differs from the per-sample reference");
        return;
    }
    enc_init(2, 24, 16);
    for (auto _ : st) {
        enc_process(input().data(), frames, rate);
        benchmark::ClobberMemory();
    }
    const Enc_state* s = nullptr;
    enc_get_state(&s);
    st.counters["speed_rps"] = s->speed.load();
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_enc_process)->Unit(benchmark::kMicrosecond);

void BM_enc_reference(benchmark::State& st) {
    Ref_decoder ref;
    ref_enc_init(ref, 2, 24, 16);
    for (auto _ : st) {
        ref_enc_process(ref, input().data(), frames, rate);
        benchmark::DoNotOptimize(ref.speed);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_enc_reference)->Unit(benchmark::kMicrosecond);

void BM_memset_output(benchmark::State& st) {
    std::vector<uint8_t> out(bytes);
    for (auto _ : st) {
        std::memset(out.data(), 0x5A, bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_memset_output)->Unit(benchmark::kMicrosecond);

// Several buffers in a row with duty changes, unit and reference, byte for byte.
bool synthesiser_matches_reference(int freq) {
    std::vector<uint8_t> out(bytes), expected(bytes);
    Ref_pwm ref;
    ref.freq = freq;
    pwm_init();
    pwm_set_freq(freq);
    bool same = true;
    for (double duty : {0.37, 0.02, 0.98}) {
        pwm_set_duty(duty);
        ref_pwm_set_duty(ref, duty);
        pwm_generate(out.data(), frames, rate);
        ref_pwm_generate(ref, expected.data(), frames, rate);
        same = same && out == expected;
    }
    return same;
}

void BM_pwm_generate(benchmark::State& st) {
    const int freq = int(st.range(0));
    if (!synthesiser_matches_reference(freq)) {
        st.SkipWithError("synthesiser differs from the per-sample reference");
        return;
    }
    std::vector<uint8_t> out(bytes);
    pwm_init();
    pwm_set_freq(freq);
    pwm_set_duty(0.37);
    for (auto _ : st) {
        pwm_generate(out.data(), frames, rate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
// 480 Hz is the window's default, 10 kHz its highest; 2 and 3 kHz lie on either side of the
// switch from runs to eight-frame lanes.
BENCHMARK(BM_pwm_generate)
    ->Arg(480)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_reg_step(benchmark::State& st) {
    reg_init(70);
    reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
    reg_set_w(20.0);
    double y = 0.0;
    for (auto _ : st) {
        double u = 0.0;
        reg_step(y, &u);
        y += 0.5 * (40.0 * u - y) * 0.07;
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(BM_reg_step);

// Keeps each benchmark's best CPU time per iteration, single runs or medians of repetitions
// (the machine may be shared; CPU time is what the thread itself spent), to print the ratios
// after the table.
class Ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration;
            if (run.error_occurred || !(single || run.aggregate_name == "median")) continue;
            const double seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto [it, fresh] = best_.try_emplace(run.run_name.str(), seconds);
            if (!fresh) it->second = std::min(it->second, seconds);
        }
    }
    void print_ratio(const char* what, const std::string& unit, const std::string& base) const {
        const auto u = best_.find(unit);
        const auto b = best_.find(base);
        if (u == best_.end() || b == best_.end()) return;
        std::printf("%-28s %6.1f %% of %s throughput (CPU time)\n", what,
                    100.0 * b->second / u->second, base.c_str());
    }

  private:
    std::map<std::string, double> best_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.print_ratio("enc_process:", "BM_enc_process", "BM_memcpy_input");
    reporter.print_ratio("per-sample reference decoder:", "BM_enc_reference", "BM_memcpy_input");
    for (const char* freq : {"480", "2000", "3000", "10000"})
        reporter.print_ratio((std::string("pwm_generate ") + freq + " Hz:").c_str(),
                             std::string("BM_pwm_generate/") + freq, "BM_memset_output");
    benchmark::Shutdown();
    return 0;
}

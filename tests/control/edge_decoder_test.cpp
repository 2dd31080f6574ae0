// The step rule on signals built by hand, whose edges are known by construction: each
// detector's count over a run equals the transitions put in, and the direction is the
// quadrature order put in. Runs in both builds (vector lanes and sample by sample).
#include "control/edge_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// One track: a square wave of `period` frames (high for the first half), `swing` steps either
// side of `centre`, each edge spread over `ramp` frames; the right track `shift` frames later.
struct Signal {
    std::string name;
    int period;
    int swing;
    int centre = 128;
    int ramp = 0;
    int shift = 0; // right track's delay, frames (period / 4: left leads)
    double noise = 0.0; // Gaussian, steps
    double hum = 0.0;   // steps at 50 Hz on both tracks (48 kHz)
};

double track_level(const Signal& s, int64_t f) {
    const int64_t p = f % s.period;
    const int half = s.period / 2;
    // ramps end at frame 0 (rise) and half (fall) of each period
    if (s.ramp > 0 && p >= s.period - s.ramp) return -s.swing + 2.0 * s.swing * double(p - (s.period - s.ramp) + 1) / (s.ramp + 1);
    if (s.ramp > 0 && p >= half - s.ramp && p < half) return s.swing - 2.0 * s.swing * double(p - (half - s.ramp) + 1) / (s.ramp + 1);
    return p < half ? s.swing : -s.swing;
}

std::vector<uint8_t> render(const Signal& s, int64_t frames) {
    std::vector<uint8_t> out(2 * size_t(frames));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double pi = std::acos(-1.0);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            const int64_t g = f + int64_t(s.period) * 1000 - (c == 1 ? s.shift : 0);
            const double hum = s.hum * std::sin(2 * pi * 50.0 * double(f) / 48000.0);
            const double v = s.centre + track_level(s, g) + hum + s.noise * noise(rng);
            out[2 * size_t(f) + c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    return out;
}

struct Decoded {
    int64_t count[4] = {0, 0, 0, 0};
    int64_t vote = 0;
};

// The signal in buffers of `buffer` frames, as the decoder meets it.
Decoded decode(const std::vector<uint8_t>& samples, int buffer) {
    Edge_decoder dec;
    edge_reset(&dec);
    Decoded run;
    const int64_t frames = int64_t(samples.size() / 2);
    for (int64_t at = 0; at < frames; at += buffer) {
        const int n = int(std::min<int64_t>(buffer, frames - at));
        Edge_scan scan;
        edge_scan(&dec, samples.data() + 2 * at, n, 2, &scan);
        edge_learn(&dec, scan, 2);
        for (int d = 0; d < 4; ++d)
            run.count[d] += scan.count[d];
        run.vote += scan.vote;
    }
    return run;
}

// Rising and falling transitions of each track in `frames` frames, counted on the levels.
int64_t transitions(const Signal& s, int64_t frames, int c, bool rising) {
    int64_t n = 0;
    const int64_t offset = int64_t(s.period) * 1000 - (c == 1 ? s.shift : 0);
    for (int64_t f = 1; f < frames; ++f) {
        const bool was = track_level(s, f - 1 + offset) > 0, is = track_level(s, f + offset) > 0;
        n += (rising ? !was && is : was && !is) ? 1 : 0;
    }
    return n;
}

class EdgeDecoderSignals : public ::testing::TestWithParam<Signal> {};

TEST_P(EdgeDecoderSignals, CountsEveryEdgeOnceAndTheQuadratureOrder) {
    const Signal& s = GetParam();
    const int64_t frames = 47990; // the last edge lies whole within the signal
    const Decoded run = decode(render(s, frames), 480);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(run.count[d], transitions(s, frames, d / 2, d % 2 == 0)) << "detector " << d;
    if (s.shift == 0) {
        EXPECT_EQ(run.vote, 0);
    } else {
        // every edge but the first votes, forward when the right track leads
        const int64_t edges = run.count[0] + run.count[1] + run.count[2] + run.count[3];
        EXPECT_GE(std::abs(run.vote), edges - 2);
        EXPECT_EQ(run.vote > 0, s.shift < 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdgeDecoderSignals,
    ::testing::Values(Signal{"strong", 40, 100, 128, 0, 10},
                      Signal{"weak_offset", 40, 6, 190, 0, 10},
                      Signal{"right_ahead", 64, 30, 128, 0, -16},
                      Signal{"in_phase", 50, 30},
                      Signal{"soft_edges", 96, 40, 128, 2, 24},
                      Signal{"six_frames", 6, 40},
                      Signal{"weak_noisy", 200, 12, 128, 1, 50, 1.0},
                      Signal{"weak_humming", 120, 8, 128, 0, 30, 0.0, 20.0}),
    [](const auto& info) { return info.param.name; });

// Noise alone (a parked motor on a noisy input) gives no edge once its noise is known.
TEST(EdgeDecoder, NoiseAloneGivesNoEdges) {
    Signal parked{"parked", 2000000, 0};
    parked.noise = 4.0;
    const Decoded run = decode(render(parked, 200000), 480);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(run.count[d], 0) << "detector " << d;
}

// The threshold follows the swing and the noise, within its bounds.
TEST(EdgeDecoder, ThresholdFollowsSwingAndNoise) {
    struct Case {
        Signal signal;
        int low, high; // the threshold after a second, steps
    } cases[] = {
        {Signal{"swing_100", 40, 100, 128, 0, 10}, 100, 100},
        {Signal{"swing_6", 40, 6, 128, 0, 10}, 6, 6},
        {Signal{"swing_40_noise_4", 40, 40, 128, 0, 10, 4.0}, 30, 50}, // 7.5 x 4 = 30 <= 40
        {Signal{"flat_quiet", 2000000, 0}, EDGE_MIN_THRESHOLD, EDGE_MIN_THRESHOLD},
    };
    for (const Case& k : cases) {
        const std::vector<uint8_t> samples = render(k.signal, 48000);
        Edge_decoder dec;
        edge_reset(&dec);
        for (int at = 0; at < 48000; at += 480) {
            Edge_scan scan;
            edge_scan(&dec, samples.data() + 2 * at, 480, 2, &scan);
            edge_learn(&dec, scan, 2);
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_GE(dec.track[c].threshold, k.low) << k.signal.name;
            EXPECT_LE(dec.track[c].threshold, k.high) << k.signal.name;
        }
    }
}

} // namespace

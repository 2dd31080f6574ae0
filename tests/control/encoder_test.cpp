/*
 * Feeds synthetic two-track, 8-bit buffers to the encoder and checks the counts, crossing times,
 * frequencies and signed speed it derives. A Sample maps an absolute frame number to a level,
 * make_buffer renders a stretch of frames, process decodes it, and enc, speed and pulse_freq read
 * the outcome. The tests share one decoder state: enc_init resets the detectors and the speed but
 * keeps the last frame, so a test that depends on its first pair calls prime before enc_init. A
 * speed needs crossings in two successive buffers. The last test compares the state bit for bit
 * with a reference decoder.
 */
#include "control/encoder.h"
#include "tests/control/bad_buffer_case.h"
#include "tests/control/signal_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Buffer = std::vector<uint8_t>;
using Sample = std::function<uint8_t(int)>;

constexpr uint8_t lo_level = 28; // square waves swing 28..228, centred -100..100
constexpr uint8_t hi_level = 228;

// Returns the live state, not a snapshot, so a test that compares across a call copies the old
// values first. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
// value.
const Enc_state& enc() {
    const Enc_state* s = nullptr;
    EXPECT_EQ(enc_get_state(&s), 0);
    return *s;
}

double speed() {
    return enc().speed.load();
}
double pulse_freq() {
    return enc().pulse_freq.load();
}

// `first` is the absolute number of the first frame, so consecutive calls with b * n continue one
// waveform without a jump at the buffer border. Left samples lie at even bytes, right samples at
// odd ones.
Buffer make_buffer(int first, int frames, const Sample& left, const Sample& right) {
    Buffer b(2 * size_t(frames));
    for (int f = 0; f < frames; ++f) {
        b[2 * f] = left(first + f);
        b[2 * f + 1] = right(first + f);
    }
    return b;
}

// Two bytes make a frame here, also in the tests that initialise the encoder with one channel.
int process(const Buffer& b, int rate) {
    return enc_process(b.data(), int(b.size() / 2), rate);
}

// Sets `last` to a known frame (before enc_init, which keeps it), so the first pair of the
// next buffer is under control.
void prime(uint8_t left, uint8_t right) {
    const uint8_t frame[2] = {left, right};
    ASSERT_EQ(enc_process(frame, 1, 48000), 0);
}

// A positive shift moves the wave earlier. The second modulo keeps the phase in 0..period-1 for
// negative shifts: frame 0 with shift -120 and period 480 gives -120, then 360, which is in the
// low half.
Sample square(int period, int shift) {
    return [=](int f) {
        const int p = ((f + shift) % period + period) % period;
        return p < period / 2 ? hi_level : lo_level;
    };
}

Sample constant(uint8_t v) {
    return [=](int) { return v; };
}

TEST(Encoder, SilenceGivesNoCrossingAndZeroSpeed) {
    // Without this the first pair could be an edge from whatever frame the preceding test left
    // behind.
    prime(128, 128);
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(process(make_buffer(0, 1000, constant(128), constant(128)), 48000), 0);
        EXPECT_EQ(speed(), 0.0);
        for (const Enc_detector& det : enc().det)
            EXPECT_EQ(det.count, 0);
    }
}

struct Quadrature_case {
    const char* name;
    int right_shift; // frames the right track is ahead of the left
    // Expected direction; tracks in phase count as forward.
    double sign;
};

class EncoderSquareWave : public testing::TestWithParam<Quadrature_case> {};

// 100 Hz square wave at 48 kHz in buffers of 3360 frames (7 periods each).
TEST_P(EncoderSquareWave, MeasuresOneHundredHertzWithDirection) {
    const Quadrature_case& c = GetParam();
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    const int n = 3360;
    for (int b = 0; b < 4; ++b) {
        ASSERT_EQ(process(make_buffer(b * n, n, square(480, 0), square(480, c.right_shift)), 48000),
                  0);
        if (b == 0) {
            EXPECT_EQ(speed(), 0.0) << "no detector has a previous count yet";
            continue;
        }
        for (const Enc_detector& det : enc().det) {
            // Seven periods of 480 frames fill the buffer exactly. The left track rises at frame
            // 0, so its seventh rise is seen only because the last frame of the preceding buffer
            // is kept.
            EXPECT_EQ(det.count, 7);
            EXPECT_DOUBLE_EQ(det.pulse_freq, 100.0);
        }
        // The detectors report an unsigned 100 Hz in either direction; the sign appears only in
        // the combined frequency and in the speed, which is that frequency divided by ppr 24.
        EXPECT_DOUBLE_EQ(pulse_freq(), c.sign * 100.0);
        EXPECT_DOUBLE_EQ(speed(), c.sign * 100.0 / 24);
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, EncoderSquareWave,
                         testing::Values(Quadrature_case{"InPhase", 0, 1.0},
                                         Quadrature_case{"RightAhead", 120, 1.0},
                                         Quadrature_case{"RightBehind", -120, -1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, SparsePulsesGiveZeroForBuffersWithoutAndAfterAGap) {
    // One short pulse every 600 frames, buffers of 480: some buffers hold no pulse.
    const int n = 480, spacing = 600, first_pulse = 100;
    // Looks for a pulse that starts within buffer b. Starts fall at offsets 100, 220, 340 and 460
    // of their buffers, so a pulse of 5 frames lies whole in one buffer.
    const auto has_pulse = [&](int b) {
        for (int p = first_pulse; p < (b + 1) * n; p += spacing)
            if (p >= b * n) return true;
        return false;
    };
    const Sample pulses = [&](int f) {
        return f >= first_pulse && (f - first_pulse) % spacing < 5 ? hi_level : lo_level;
    };
    prime(lo_level, lo_level);
    ASSERT_EQ(enc_init(1, 1, 16), 0);
    int measured = 0;
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(process(make_buffer(b * n, n, pulses, constant(128)), 48000), 0);
        // Buffer 4 covers frames 1920..2399, between the pulses at 1900 and 2500, and reads 0.
        // Buffer 5 holds a pulse but follows an empty buffer, so it reads 0 too; buffer 6 measures
        // again, 48000 / 600 = 80.
        const bool expect_speed = b > 0 && has_pulse(b) && has_pulse(b - 1);
        EXPECT_DOUBLE_EQ(speed(), expect_speed ? 48000.0 / spacing : 0.0) << "buffer " << b;
        measured += expect_speed;
    }
    // These bounds prove that the signal exercised both outcomes: at least one of the 19 buffers
    // after the first gave a speed and at least one gave zero.
    EXPECT_GT(measured, 0);
    EXPECT_LT(measured, 19);
}

class EncoderLevelRun : public testing::TestWithParam<int> {};

// A detector that fired waits for the opposite level: r samples exactly at the level, between a
// lower and a higher sample, fire once, at the pair that first reaches the level.
TEST_P(EncoderLevelRun, SamplesAtTheLevelFireOnce) {
    const int r = GetParam();
    Buffer left = {lo_level};
    left.insert(left.end(), r, uint8_t(128 + 16));
    left.push_back(hi_level);
    // Index of the first sample after the high one, where the falling run starts, or the low
    // sample itself when r is 0.
    const int fall_start = int(left.size());
    left.insert(left.end(), r, uint8_t(128 - 16));
    left.push_back(lo_level);
    left.insert(left.end(), 80, lo_level); // long enough for a full chunk after the runs
    const int frames = int(left.size());

    prime(lo_level, 128);
    ASSERT_EQ(enc_init(1, 1, 16), 0);
    ASSERT_EQ(process(make_buffer(
                          0, frames, [&](int f) { return left[f]; }, constant(128)),
                      8000),
              0);
    EXPECT_EQ(enc().det[0].count, 1);
    EXPECT_EQ(enc().det[1].count, 1);
    // The firing pair is (beyond, level): frac (16 + 100) / 116 = 1; without a run it is the
    // pair 28, 228 (or 228, 28): frac (16 + 100) / 200.
    const double frac = r > 0 ? 1.0 : 116.0 / 200.0;
    // Times count in frames with the kept frame at 0, so frame 0 of the buffer is at 1. For r = 0
    // the rise runs from frame 0 to frame 1 and lands at 1 + 0.58; the fall starts from the high
    // sample at time 2 and lands at 2.58.
    EXPECT_EQ(enc().det[0].t_last, 1.0 + frac);
    EXPECT_EQ(enc().det[1].t_last, double(fall_start) + frac);
}

INSTANTIATE_TEST_SUITE_P(Runs, EncoderLevelRun, testing::Values(0, 1, 2, 5, 17, 40));

// A motor that stops parks each track high or low; the line input's coupling lets it drift
// back to the mid level, through +-T, with a little noise; or it sits exactly at a level.
struct Parked_case {
    const char* name;
    double left_from, right_from; // centred level where the track parks
    double decay_frames;          // coupling time constant (0: stays)
    int noise;                    // +- LSB
};

class EncoderParkedTrack : public testing::TestWithParam<Parked_case> {};

TEST_P(EncoderParkedTrack, ReadsZeroWithoutBursts) {
    const Parked_case& c = GetParam();
    const int n = 3360, running_buffers = 3;
    std::mt19937 rng(7);
    const auto parked = [&](double from, int f) {
        // Frames since the motor stopped. With a time constant of 4000, a level of 100 sinks to
        // the threshold 16 after about 7330 frames, in the third parked buffer and so among the
        // checked ones.
        const double t = f - running_buffers * n;
        const double level = c.decay_frames > 0 ? from * std::exp(-t / c.decay_frames) : from;
        // Uniform whole steps from -noise to +noise: for noise 1 the remainder 0..2 becomes -1..1.
        const int noise = c.noise > 0 ? int(rng() % (2 * c.noise + 1)) - c.noise : 0;
        return uint8_t(std::clamp(int(std::lround(128 + level)) + noise, 0, 255));
    };
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    for (int b = 0; b < running_buffers; ++b)
        ASSERT_EQ(process(make_buffer(b * n, n, square(480, 0), square(480, 120)), 48000), 0);
    ASSERT_NEAR(speed(), 100.0 / 24, 1e-9) << "the motor ran before it stopped";

    for (int b = running_buffers; b < running_buffers + 8; ++b) {
        const Buffer parked_buffer = make_buffer(
            b * n, n, [&](int f) { return parked(c.left_from, f); },
            [&](int f) { return parked(c.right_from, f); });
        ASSERT_EQ(process(parked_buffer, 48000), 0);
        if (b == running_buffers) continue; // the edge into the parked level is a real one
        EXPECT_EQ(speed(), 0.0) << "buffer " << b;
        // Noise around one level may cross it many times, but a detector that has fired must first
        // see the opposite level, which a parked track does not reach.
        for (const Enc_detector& det : enc().det)
            EXPECT_EQ(det.count, 0) << "buffer " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, EncoderParkedTrack,
    testing::Values(Parked_case{"HighAndLowDecayThroughTheLevels", 100, -100, 4000, 1},
                    Parked_case{"LowAndHighDecayThroughTheLevels", -100, 100, 4000, 1},
                    Parked_case{"HoverAtTheLevelsWithNoise", 16, -16, 0, 1},
                    Parked_case{"HoverAtTheLevelsWithTwoLsbNoise", -16, 16, 0, 2},
                    Parked_case{"SitExactlyAtTheLevels", 16, -16, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, ZeroFramesKeepLastAndGiveZeroSpeed) {
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ(process(make_buffer(b * 3360, 3360, square(480, 0), square(480, 120)), 48000), 0);
    ASSERT_NE(speed(), 0.0);
    const uint8_t last[2] = {enc().last[0], enc().last[1]};
    // The kept frame is 28 and 228 here, so bytes 0 and 255 would show up in `last` if the call
    // read them. Zero frames is a valid call that returns 0, yet it clears the speed.
    const uint8_t unused[2] = {0, 255};
    EXPECT_EQ(enc_process(unused, 0, 48000), 0);
    EXPECT_EQ(speed(), 0.0);
    EXPECT_EQ(enc().last[0], last[0]);
    EXPECT_EQ(enc().last[1], last[1]);
}

class EncoderBadProcess : public testing::TestWithParam<Bad_buffer_case> {};

TEST_P(EncoderBadProcess, ReturnsOneAndChangesNothing) {
    const Bad_buffer_case& c = GetParam();
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    // Two running buffers give a speed and detector counts other than zero, so that a refused call
    // which cleared anything would be noticed.
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ(process(make_buffer(b * 3360, 3360, square(480, 0), square(480, 120)), 48000), 0);
    const double before_speed = speed();
    Enc_detector before[4];
    // Copying and comparing raw bytes covers every detector field at once and compares the doubles
    // by their exact bits.
    std::memcpy(before, enc().det, sizeof before);
    const uint8_t before_last[2] = {enc().last[0], enc().last[1]};

    // A wave with a period of 8 frames has many edges, so processing it by mistake would alter the
    // state.
    const Buffer b = make_buffer(0, 64, square(8, 0), square(8, 2));
    EXPECT_EQ(enc_process(c.data ? b.data() : nullptr, c.frames, c.rate), 1);
    EXPECT_EQ(speed(), before_speed);
    EXPECT_EQ(std::memcmp(before, enc().det, sizeof before), 0);
    EXPECT_EQ(enc().last[0], before_last[0]);
    EXPECT_EQ(enc().last[1], before_last[1]);
}

INSTANTIATE_TEST_SUITE_P(Arguments, EncoderBadProcess,
                         testing::Values(Bad_buffer_case{"NoData", false, 64, 48000},
                                         Bad_buffer_case{"NegativeFrames", true, -1, 48000},
                                         Bad_buffer_case{"ZeroRate", true, 64, 0},
                                         Bad_buffer_case{"NegativeRate", true, 64, -48000}),
                         bad_buffer_case_name);

TEST(Encoder, GetStateWithoutPlaceReturnsOne) {
    EXPECT_EQ(enc_get_state(nullptr), 1);
    const Enc_state* s = nullptr;
    EXPECT_EQ(enc_get_state(&s), 0);
    EXPECT_NE(s, nullptr);
}

struct Ppr_case {
    int ppr;
    int result;
    int stored;
};

class EncoderSetPpr : public testing::TestWithParam<Ppr_case> {};

// A refused value leaves the 24 from enc_init in place; the setter does not clamp, as enc_init
// does.
TEST_P(EncoderSetPpr, AcceptsOneTo1024Only) {
    const Ppr_case& c = GetParam();
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    EXPECT_EQ(enc_set_ppr(c.ppr), c.result);
    EXPECT_EQ(enc().ppr.load(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Values, EncoderSetPpr,
                         testing::Values(Ppr_case{0, 1, 24}, Ppr_case{1025, 1, 24},
                                         Ppr_case{-3, 1, 24}, Ppr_case{1, 0, 1},
                                         Ppr_case{1024, 0, 1024}, Ppr_case{500, 0, 500}));

TEST(Encoder, InitRejectsChannelCountsOtherThanOneAndTwo) {
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ(process(make_buffer(b * 3360, 3360, square(480, 0), square(480, 120)), 48000), 0);
    const double before = speed();
    ASSERT_NE(before, 0.0);
    for (int channels : {0, 3, -1}) {
        // The 7 and 5 differ from the stored 24 and 16, so a call that stored them before checking
        // the channel count would fail here.
        EXPECT_EQ(enc_init(channels, 7, 5), 1);
        EXPECT_EQ(enc().channels, 2);
        EXPECT_EQ(enc().ppr.load(), 24);
        EXPECT_EQ(enc().threshold, 16);
        EXPECT_EQ(speed(), before);
        EXPECT_EQ(enc().det[0].count, 7);
    }
    // An accepted call starts afresh: the speed and counts go to zero and both times return to
    // 1.0, the position of a buffer's first frame.
    EXPECT_EQ(enc_init(1, 12, 20), 0);
    EXPECT_EQ(enc().channels, 1);
    EXPECT_EQ(enc().threshold, 20);
    EXPECT_EQ(speed(), 0.0);
    for (const Enc_detector& det : enc().det) {
        EXPECT_EQ(det.t_last, 1.0);
        EXPECT_EQ(det.t_ref, 1.0);
        EXPECT_EQ(det.count, 0);
        EXPECT_EQ(det.pulse_freq, 0.0);
    }
}

// ppr divides the speed: an out-of-range value from enc_init is clamped, never 0.
TEST(Encoder, InitClampsPulsesPerRevolution) {
    // Only the first element names std::pair; the others take their type from it.
    for (const auto& [given, stored] : {std::pair{0, 1}, {-5, 1}, {5000, 1024}, {24, 24}}) {
        ASSERT_EQ(enc_init(2, given, 16), 0);
        EXPECT_EQ(enc().ppr.load(), stored);
    }
}

// 1.92 million frames at 192 kHz with a crossing every other frame: fs x count is far beyond
// 32 bits and must still give the true 96 kHz.
TEST(Encoder, LongBufferWithManyCrossingsDoesNotOverflow) {
    // Ten seconds of signal with 960000 rises per detector: 192000 x 960000 is about 1.8e11, while
    // 32 bits end near 4.3e9.
    const int n = 1920000;
    const Sample alternate = [](int f) { return f % 2 == 0 ? hi_level : lo_level; };
    ASSERT_EQ(enc_init(2, 1, 16), 0);
    const Buffer b = make_buffer(0, n, alternate, alternate);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(process(b, 192000), 0);
    EXPECT_EQ(enc().det[0].count, n / 2);
    EXPECT_DOUBLE_EQ(pulse_freq(), 96000.0);
}

// Comparing bit patterns allows no rounding tolerance, and it tells 0.0 from -0.0, which == does
// not.
uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

void expect_same_state(const Ref_decoder& ref, const std::string& where) {
    const Enc_state& s = enc();
    ASSERT_EQ(s.last[0], ref.last[0]) << where;
    ASSERT_EQ(s.last[1], ref.last[1]) << where;
    for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(s.det[d].count, ref.det[d].count) << where << " detector " << d;
        ASSERT_EQ(bits(s.det[d].t_last), bits(ref.det[d].t_last)) << where << " detector " << d;
        ASSERT_EQ(bits(s.det[d].t_ref), bits(ref.det[d].t_ref)) << where << " detector " << d;
        ASSERT_EQ(bits(s.det[d].pulse_freq), bits(ref.det[d].pulse_freq)) << where;
        ASSERT_EQ(s.det[d].armed, ref.det[d].armed) << where << " detector " << d;
    }
}

// Signals that stress the block scan: plain noise, samples piled up around +-T, noisy square
// waves (long quiet stretches), square waves whose levels sag into the mid band before the
// next edge or return to the same level, and one- or two-byte patterns.
// (Never empty, so that data() is a real pointer even for 0 frames.)
Buffer random_signal(std::mt19937& rng, int frames, int threshold) {
    Buffer b(2 * size_t(std::max(frames, 1)));
    // One kind, period and shift hold for the whole buffer; j counts bytes, so its parity picks
    // the track and j / 2 is the frame.
    const int kind = int(rng() % 5);
    const int period = 2 + int(rng() % 300);
    const int shift = int(rng() % period);
    for (int j = 0; j < 2 * frames; ++j) {
        const int f = j / 2;
        int v = 0;
        switch (kind) {
        case 0:
            v = int(rng() % 256);
            break;
        case 1:
            // Within two steps of either level: threshold 16 gives 142..146 or 110..114, so
            // samples fall below, on and above it.
            v = 128 + (rng() % 2 ? threshold : -threshold) + int(rng() % 5) - 2;
            break;
        case 2:
            v = ((f + (j % 2) * shift) % period < period / 2 ? 228 : 28) + int(rng() % 5) - 2;
            break;
        case 3: {
            const int phase = (f + (j % 2) * shift) % period;
            // Only three steps beyond the threshold, so with noise of one step the sample still
            // passes the level.
            const int level = phase < period / 2 ? threshold + 3 : -threshold - 3;
            // the last third of each half lies in the mid band; every fifth half repeats its level
            const bool sagged = phase % (period / 2 + 1) > period / 3;
            const bool repeat = (f / std::max(period / 2, 1)) % 5 == 4;
            v = 128 + (sagged ? 0 : repeat ? -level : level) + int(rng() % 3) - 1;
            break;
        }
        default:
            v = rng() % 7 == 0 ? int(rng() % 256) : 128 + int(rng() % 3) - 1;
            break;
        }
        b[j] = uint8_t(std::clamp(v, 0, 255));
    }
    return b;
}

TEST(Encoder, LevelRuleMatchesPlainReferenceExactlyOnRandomSignals) {
    std::mt19937 rng(12345);
    // Centred samples span -128..127, so the list has thresholds inside, on and beyond that range,
    // zero and negative ones, and the int extremes, where careless adding or negating would
    // overflow. The 15 entries match the remainder used to pick one.
    const int thresholds[] = {16,   0,    1,    -1,  -5,   100,     127,    128,
                              -127, -128, -129, 300, -300, INT_MAX, INT_MIN};
    for (int trial = 0; trial < 300; ++trial) {
        const int channels = 1 + int(rng() % 2);
        const int threshold = trial % 3 == 0 ? int(rng() % 261) - 130 : thresholds[rng() % 15];
        const int ppr = 1 + int(rng() % 1024);
        Ref_decoder ref;
        ASSERT_EQ(enc_init(channels, ppr, threshold), 0);
        ref_enc_init(ref, channels, ppr, threshold);
        // enc_init keeps the last frame of the preceding trial, so the reference must take it over
        // or the first pair would differ.
        std::memcpy(ref.last, enc().last, 2);
        for (int b = 0; b < 8; ++b) {
            // Mostly 0..69 frames, to hit empty buffers and short remainders, and about one in
            // five up to 2999 for long scans.
            const int frames = rng() % 5 == 0 ? int(rng() % 3000) : int(rng() % 70);
            const int rate = 8000 + int(rng() % 184001);
            // The clamp is for the generator alone, which adds the threshold to 128 and would
            // overflow with INT_MAX; both decoders get the threshold unclamped.
            const Buffer buf = random_signal(rng, frames, std::clamp(threshold, -200, 200));
            ASSERT_EQ(enc_process(buf.data(), frames, rate), 0);
            ref_enc_process(ref, buf.data(), frames, rate);
            expect_same_state(ref,
                              "trial " + std::to_string(trial) + " buffer " + std::to_string(b));
        }
    }
}

} // namespace

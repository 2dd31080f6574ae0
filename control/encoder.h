// Encoder: measures the motor speed from the quadrature encoder signal on the line input.
// Period count with sub-sample interpolation of threshold crossings, four detectors (rising
// and falling edge of each track), direction from the phase of the right track. A detector
// that fired may fire again only after its track has reached the opposite level (-T for a
// rising, +T for a falling detector), so a parked track that drifts and wobbles around one
// level reads 0 instead of bursts. The rule assumes threshold > 0.
// Beside that level rule a step rule (edge_decoder.h) reads the tracks by their edges, which a
// weak, offset, drooping, noisy or humming input still has. Where both count the same crossings
// the level rule's numbers stand (a clean signal gives exactly the figures it always gave);
// where the step rule saw edges that the levels missed or invented, its numbers do; crossings of
// the levels with no edge count only on a quiet input whose tracks cross a quarter period apart
// (a slow sine). The direction comes from the tracks' quadrature sequence where it is known.
//
// Threads: enc_process runs on the input-notification thread (one call per filled buffer).
// enc_init runs on the main thread while the streams are closed; enc_set_ppr may run on the
// main thread at any time. The main thread reads `speed` (and `pulse_freq`) through
// enc_get_state; those fields and `ppr` are atomics, so every read sees a whole value.
//
// The main thread reads what the input is like through enc_get_signal (atomics).
//
// Results: 1 for a missing pointer or a bad argument (channels other than 1 or 2; no data, a
// negative frame count or a sample rate <= 0, which change nothing), else 0. `ppr` always
// stays within 1..1024: enc_set_ppr refuses other values, enc_init clamps them.
#pragma once

#include <atomic>
#include <cstdint>

struct Enc_detector {
    double t_last;     // last crossing, samples from the first frame of its buffer
    double t_ref;      // previous buffer's last crossing on this buffer's axis (<= 0)
    int32_t count;     // crossings in the current buffer
    double pulse_freq; // Hz, 0 when this detector has no estimate
    int32_t armed;     // may fire; cleared when it fires, set again by the opposite level
};

struct Enc_state {
    int32_t channels; // 1 (left only) or 2 (quadrature)
    std::atomic<int32_t> ppr;
    int32_t threshold;              // crossing level relative to the mid level 128
    uint8_t last[2];                // left and right sample of the previous buffer's last frame
    Enc_detector det[4];            // index 2 * channel + kind (0 rising, 1 falling)
    std::atomic<double> pulse_freq; // Hz, signed by the direction
    std::atomic<double> speed;      // revolutions per second, signed
};

// What the decoder measured of each track (0 left, 1 right): the swing (half an edge's height)
// and the noise's standard deviation in 8-bit steps, and the edges counted since enc_init.
struct Enc_signal {
    std::atomic<double> swing[2];
    std::atomic<double> noise[2];
    std::atomic<int64_t> edges[2];
};

int enc_init(int channels, int ppr, int threshold);
int enc_set_ppr(int ppr);
int enc_process(const uint8_t* data, int frames, int sample_rate);
int enc_get_state(const Enc_state** out);
int enc_get_signal(const Enc_signal** out);

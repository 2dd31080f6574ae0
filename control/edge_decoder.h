// Edge_decoder: reads the encoder's tracks by their steps rather than by fixed levels, for the
// signals a real line input delivers: weak, offset (DC-coupled), drooping between edges
// (AC-coupled), noisy or humming. An edge is a change of at least `threshold` steps between a
// sample and one of the EDGE_LAG frames before it; the tracks' square edges change that much within
// a frame or two, while hum, the coupling's droop and a parked track's noise stay far below it.
// Each track alternates between high and low: a rise counts only from low, a fall only from high,
// so one step never counts twice. The threshold follows the signal: half the edges' mean height
// (the swing), never below 7.5 noise deviations (noise alone then reaches it in about one
// sample of 10^7 per side), never below EDGE_MIN_THRESHOLD steps nor above EDGE_MAX_THRESHOLD.
// Direction comes from the quadrature sequence: an edge of one track votes forward when the
// other track's state is the one that leads it forward (left rising with right high, and so on).
// Edges of both tracks within two frames of each other vote nothing (in-phase tracks).
//
// Threads: the record belongs to the decoder's thread (the input-notification thread); nothing
// here is shared.
#pragma once

#include <cstdint>

constexpr int EDGE_LAG = 2;            // frames back an edge's change is judged over, at most
constexpr int EDGE_MIN_THRESHOLD = 3;  // steps; a clean signal's quantisation stays far below
constexpr int EDGE_MAX_THRESHOLD = 127; // steps; half the largest swing 8-bit samples hold
constexpr double EDGE_NOISE_SIGMAS = 7.5;

enum Edge_level : int32_t { EDGE_UNKNOWN = 0, EDGE_LOW = -1, EDGE_HIGH = 1 };

struct Edge_track {
    int32_t level;        // Edge_level
    int32_t threshold;    // steps, for the current buffer
    double height;        // mean height of recent edges, steps (0: none seen)
    double noise;         // standard deviation of the noise, steps (< 0: not measured yet)
};

struct Edge_decoder {
    Edge_track track[2];
    int64_t frames_seen;   // since edge_reset
    int64_t last_edge[2];  // each track's last edge, frames since edge_reset
    int32_t pending_vote;  // the last edge's vote, waiting for the other track's next edge
    int32_t pending_track; // whose
    uint8_t history[EDGE_LAG][2]; // the previous buffers' last frames, oldest first (at the
                                  // first buffer, its first frame)
    uint32_t chunk_clock;         // picks the stretches the noise is measured on
};

// What one buffer gave: per detector (2 x channel + 0 rising / 1 falling) the edges counted and
// the last one's position (frames from the buffer's first frame plus the interpolated share,
// as the level rule places its crossings); the direction vote; per track the heights and noise
// measured.
struct Edge_scan {
    int64_t count[4];
    double t_last[4];
    int64_t last_frame[4]; // the last edge's frame, for t_last
    int64_t vote;
    double height_sum[2];
    int64_t heights[2];
    double noise_sum[2]; // absolute differences of neighbouring samples between edges
    int64_t noise_n[2];
};

void edge_reset(Edge_decoder* dec);
// Scans `frames` frames of 8-bit stereo samples; `channels` 1 or 2 as the decoder uses them.
void edge_scan(Edge_decoder* dec, const uint8_t* data, int frames, int channels, Edge_scan* out);
// The swing (half an edge's height) and the noise the next buffers are judged with, from what
// the scan measured; sets each track's threshold.
void edge_learn(Edge_decoder* dec, const Edge_scan& scan, int channels);

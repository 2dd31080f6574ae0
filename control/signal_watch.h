// Signal_watch: says what is wrong with the encoder signal, from what the decoder measured of
// each track (enc_get_signal) and the drive the regulator gave: no edges while the motor is
// driven, edges on the left track only, a swing too small, noise too large for the swing. A
// condition is told once it has held for `hold_s` and stays told until it has been gone as long.
// While there is no encoder signal the model must not learn and tuning refuses.
//
// Threads: signal_watch_step runs on the input-notification thread once per control step;
// signal_watch_news may run on any thread (one atomic word and two atomic doubles, written in
// an order that lets a reader see the kind with the figures of its own or a later step).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum Signal_kind : int32_t {
    SIGNAL_OK = 0,
    SIGNAL_NOISY,
    SIGNAL_WEAK,
    SIGNAL_NO_RIGHT, // left track has edges, the right none: direction unknown
    SIGNAL_NONE,     // driven, and no edge on either track
};

struct Signal_news {
    int32_t kind; // Signal_kind
    double swing; // steps, of the track the news is about (the smaller of both)
    double noise; // steps
};

constexpr double SIGNAL_HOLD_S = 2.0;
constexpr double SIGNAL_WEAK_SWING = 6.0;    // steps; the step rule reads down to about this
constexpr double SIGNAL_NOISY_SHARE = 1 / 6.0; // noise beyond this share of the swing
constexpr double SIGNAL_DRIVEN_DUTY = 0.15;  // a drive this strong turns any motor we know
constexpr double SIGNAL_UNREADABLE_S = 0.5;  // driven this long without an edge: learn nothing

// Forgets everything (Start).
void signal_watch_reset();
// One control step of `period_s` seconds at drive magnitude `drive` (0..1).
void signal_watch_step(double drive, double period_s);
Signal_news signal_watch_news();
// Whether the model may learn: false from SIGNAL_UNREADABLE_S driven without an edge (before
// the news is told) until the next edge.
bool signal_watch_readable();
// The message panel's text for the news; empty for SIGNAL_OK.
std::string signal_news_text(const Signal_news& news);

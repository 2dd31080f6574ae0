// Retune_log: what adaptive tuning did with each set of constants it found, applied or refused
// and why, with the time in the run, kept for the message panel and the lab's summary.
//
// Threads: retune_log_add on the input-notification thread (the tuner hands constants over
// there), lock-free and without allocation: a fixed ring of entries and a count published after
// each entry is whole. retune_log_clear on the main thread while the streams are closed;
// retune_log_count and retune_log_read on any thread. A reader that falls more than the ring's
// size behind loses the oldest entries (retune_log_read says so), never reads a torn one.
#pragma once

#include <cstddef>

constexpr int RETUNE_LOG_SIZE = 256;

enum Retune_outcome {
    RETUNE_APPLIED,
    RETUNE_REFUSED_PREDICTION, // the new model predicts the recent response worse
    RETUNE_REFUSED_BOUNDS,     // the new constants' predicted overshoot or |S| is out of bounds
    RETUNE_REFUSED_NOT_FOUND,  // the search found no constants within the bounds
};

// Where the constants came from: two runs can differ only in this.
enum Retune_search {
    RETUNE_BY_RULE,      // the rule's coefficients on the critical point
    RETUNE_SHORT_SEARCH, // the optimal search started from the constants in force
    RETUNE_FULL_SEARCH,  // the optimal search over its whole range
};

struct Retune_constants {
    double k, Ti, Td, Tt;
};

struct Retune_event {
    double time; // s since the loop started
    int outcome; // Retune_outcome
    Retune_constants before, after;
    // APPLIED and PREDICTION: the RMS error, rev/s, of the new model and of the one in force
    // over the recent window; BOUNDS: the predicted overshoot (fraction) and |S|.
    double figure_new, figure_old;
    int search; // Retune_search
};

void retune_log_clear();
void retune_log_add(const Retune_event& event);
// Entries added since the last clear.
long retune_log_count();
// Entry `index` (0 = the first since the clear) into *out; false when it has been overwritten
// or is not there yet.
bool retune_log_read(long index, Retune_event* out);
// Why a refusal refused, as the summary gives it: "the new model predicts ..."; empty for a
// retune. Returns the length written (cut to the buffer).
int retune_reason_text(const Retune_event& event, char* text, std::size_t size);
// "rule", "short search" or "full search"; "" for a value out of the enum.
const char* retune_search_name(int search);
// One line, as the message panel gives it: " Adaptive-tune: k 0.021 -> 0.034, ... (full
// search)" (a rule's retune names no search) or " Adaptive-tune: kept k 0.021, Ti 0.6: ...".
// Returns the length written (cut to the buffer).
int retune_event_text(const Retune_event& event, char* text, std::size_t size);

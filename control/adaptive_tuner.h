// Adaptive tuning beside the loop, with a guard. The control cycle shows the tuner every
// period's measured drive and speed, and offers it the model, its critical point and the law
// in force; about once a second an offer is taken, when the last seconds carried information,
// and the tuner finds constants for it (the model-optimal search, or the chosen rule) on its
// worker thread. The constants are handed over at the start of a later period only when
//  - the new model predicts the last seconds' measured speed from the measured drive at least
//    as well as the model whose constants are in force (none before the first retune),
//  - their predicted overshoot and largest |S| on the new model keep the bounds of
//    control/tuning.h, and
//  - they differ from the constants in force by more than a margin, so the regulator does not
//    jitter with the model's noise.
// Each retune and each refusal goes to control/retune_log.h (a refusal once while it repeats).
//
// Information: the model learns on every period as it is specified, also while the loop rests
// at its set-point, where a closed loop shows the noise and little of the motor; the tuner
// takes a model only when the drive moved over the last window (its standard deviation at
// least TUNER_MIN_EXCITATION of the output), so a model that drifted in a quiet stretch is
// judged on the data of the next set-point change or load before it may act.
//
// Once a second because the shown model moves with a filter of tens of periods. While the
// model's critical point stays within TUNER_NEAR_MOVE of the one the constants in force were
// found for, nobody changed them since and they keep the bounds on the new model, the search
// starts from them (control/tuning.h: a tenth of a full search's cost). Otherwise it searches
// in full (under 1 % of that second on one core), and so does every TUNER_FULL_EVERY-th
// search: a short search only improves on where it starts, and a start that a passing model
// left poor would otherwise stay poor.
//
// Threads: tuner_start and tuner_stop on the main thread while the streams are closed;
// tuner_observe, tuner_gap, tuner_offer and tuner_take on the input-notification thread,
// lock-free and without allocation (one request and one result slot, handed over through an
// atomic state word; a fixed window); the search on the tuner's own thread. In inline mode
// (virtual time, where no period has a deadline) the search runs inside tuner_offer instead, so
// a run does not depend on how the threads were scheduled.
#pragma once

#include "control/regulator.h"

// Relative change of k, Ti, Td or Tt below which new constants are not handed over.
constexpr double TUNER_MARGIN = 0.05;
// Relative move of Kkrit and of Tkrit up to which the model has barely moved.
constexpr double TUNER_NEAR_MOVE = 0.1;
// Every so many searches one is a full search, however little the model moved.
constexpr long TUNER_FULL_EVERY = 10;
// Seconds between two searches.
constexpr double TUNER_INTERVAL = 1.0;
// The recent stretch a model is judged on and its excitation measured over, s (at most
// TUNER_WINDOW_MAX periods).
constexpr double TUNER_WINDOW = 5.0;
constexpr int TUNER_WINDOW_MAX = 1024;
// Standard deviation of the drive over the window below which the data count as quiet (the
// drive's units: duty 0..1, or -1..1 with Bidirect).
constexpr double TUNER_MIN_EXCITATION = 0.02;

enum Tuner_mode { TUNER_RULE, TUNER_OPTIMAL };

struct Tuner_offer {
    const double* model; // b1 b2 b3 a1 a2 a3, a model that has learnt
    double Kkrit, Tkrit;
    Pid_law law; // in force
    int mode;    // Tuner_mode
    // Kkrit and Tkrit held still over the model's last filter window (control/sys_model.h)
    bool settled;
    // TUNER_RULE: the rule's constants for this model (Tt stays the law's)
    double rule_k, rule_Ti, rule_Td;
};

// Starts the worker (none in inline mode) and forgets the window, earlier offers and results
// and the model in force.
void tuner_start(bool inline_search);
// Ends the worker; a search in flight is finished first. Safe to call when not started.
void tuner_stop();
// One period's drive (the model's input) and measured speed.
void tuner_observe(double u, double y);
// A period whose speed could not be read (no encoder signal): the window starts again after
// it, so no search judges a model on a stretch with a gap in it.
void tuner_gap();
// Searched when the interval has passed since the last search, none is running, the window
// carried information and, once constants from a model are in force, the model has settled (a
// model on the move may replace constants no model made, not those of one that passed). Ignored when not started or without a model.
void tuner_offer(const Tuner_offer& offer);
// The constants of the last finished search, when they passed the guard and differ from
// `in_force` by more than the margin: writes k, Ti, Td and Tt into *out (the rest of in_force
// kept), logs the retune and returns true. A refusal is logged and gives false. A result is
// taken once.
bool tuner_take(const Pid_law& in_force, Pid_law* out);

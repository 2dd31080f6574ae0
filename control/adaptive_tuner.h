// Adaptive tuning with the model-optimal constants. The search takes milliseconds, too long
// for the control step, so it runs beside the loop: the control cycle offers every period's
// model and law, about once a second one of them goes to the tuner's worker thread, and the
// constants it finds wait until the cycle takes them at the start of a later period. They are
// handed over only when they differ from the constants in force by more than a margin, so the
// regulator does not jitter with the model's noise.
//
// Once a second because the shown model moves with a filter of tens of periods; a search costs
// about 1 % of that second on one core.
//
// Threads: tuner_start and tuner_stop on the main thread while the streams are closed;
// tuner_offer and tuner_take on the input-notification thread, lock-free and without
// allocation (one request and one result slot, handed over through an atomic state word); the
// search on the tuner's own thread. In inline mode (virtual time, where no period has a
// deadline) the search runs inside tuner_offer instead, so a run does not depend on how the
// threads were scheduled.
#pragma once

#include "control/regulator.h"

// Relative change of k, Ti, Td or Tt below which new constants are not handed over.
constexpr double TUNER_MARGIN = 0.05;
// Seconds between two searches.
constexpr double TUNER_INTERVAL = 1.0;

// Starts the worker (none in inline mode) and forgets earlier offers and results.
void tuner_start(bool inline_search);
// Ends the worker; a search in flight is finished first. Safe to call when not started.
void tuner_stop();
// A model that has learnt, with its critical point, and the law in force; searched when the
// interval has passed since the last search and none is running. Ignored when not started.
void tuner_offer(const double model[6], double Kkrit, double Tkrit, const Pid_law& law);
// The constants of the last finished search, when they differ from `in_force` by more than
// the margin: writes k, Ti, Td and Tt into *out (the rest of in_force kept) and returns true.
// A result is taken once; a search that found nothing gives nothing.
bool tuner_take(const Pid_law& in_force, Pid_law* out);

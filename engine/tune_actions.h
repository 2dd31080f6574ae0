// The two tunings that act once, as the window's Auto-tune buttons, an experiment's program
// and the benchmarks apply them: the chosen rule from the critical point, or the model-optimal
// constants (N and beta kept). Each applies its constants to the regulator only when the model
// may tune, and tells what it did and what the model predicts for a step under the law then in
// force.
//
// Threads: between two control steps (the main thread of the window, or a hook on the
// input-notification thread while no step runs). The optimal search takes about 16 ms.
#pragma once

#include "control/regulator.h"
#include "control/tuning.h"

enum Tune_kind { TUNE_RULE, TUNE_OPTIMAL };

struct Tune_outcome {
    int state;             // Arx_tune_state when it asked the model
    bool applied;          // constants went to the regulator
    bool none_within;      // optimal only: no constants keep within the bounds
    Pid_law law;           // in force afterwards
    double Kkrit, Tkrit;   // the critical point tuned from
    Step_quality predicted; // the model's step from rest under `law`, when applied
};

Tune_outcome tune_now(Tune_kind kind);

// Why tuning does not act: the reason in a few words (what the lab reports) and what to do about
// it ("" when there is nothing to do; the window shows it after the reason and a colon). Both ""
// when it acts.
struct Tune_refusal {
    const char* reason;
    const char* advice;
};
// For an Arx_tune_state.
Tune_refusal tune_refusal_of_state(int state);
Tune_refusal tune_refusal(const Tune_outcome& outcome);
// The reason alone.
const char* tune_refusal_text(const Tune_outcome& outcome);

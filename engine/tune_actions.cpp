/*
 * Tunes the regulator once from the model and words the reason when that is refused. tune_now asks
 * for the model's state, copies its critical point, lets apply set new constants only in the ready
 * state, then reads the law back and predicts a step under it. The refusal functions turn that
 * outcome, or a bare state, into a reason and advice.
 */
#include "engine/tune_actions.h"

#include "control/arx_tuning.h"
#include "control/sys_model.h"

namespace {

bool apply(Tune_kind kind, Tune_outcome& out) {
    if (kind == TUNE_RULE) {
        double k = 0.0, Ti = 0.0, Td = 0.0;
        arx_zn_tune(&k, &Ti, &Td);
        reg_set_pid(k, Ti, Td);
        return true;
    }
    double k = 0.0, Ti = 0.0, Td = 0.0, Tt = 0.0;
    // A non-zero result returns before reg_set_gains, and none_within tells this refusal from one
    // caused by the model's state.
    if (arx_optimal_tune(reg_get_law(), &k, &Ti, &Td, &Tt) != 0) {
        out.none_within = true;
        return false;
    }
    reg_set_gains(k, Ti, Td, Tt);
    return true;
}

} // namespace

Tune_refusal tune_refusal_of_state(int state) {
    switch (state) {
    case ARX_TUNE_READY:
        return {"", ""};
    case ARX_TUNE_UNTRAINED:
        return {"the model has not learnt yet", "let the motor run"};
    case ARX_TUNE_UNSTABLE:
        return {"the model is unstable", "no critical gain"};
    case ARX_TUNE_NO_CROSSING:
        return {"no critical gain", "no gain brings the model's loop to oscillate"};
    case ARX_TUNE_NO_SIGNAL:
        return {"no encoder signal", "check the encoder's wiring and the input gain"};
    // A state without a case of its own also lands here, so a new state needs a case or it is
    // reported as a negative gain.
    default:
        return {"the model's gain is negative", "check the motor's direction or \"Invert\""};
    }
}

Tune_refusal tune_refusal(const Tune_outcome& outcome) {
    if (outcome.applied) return {"", ""};
    // Must come before the state is looked at: after a failed search the state is still
    // ARX_TUNE_READY, for which both strings are empty.
    if (outcome.none_within) return {"no constants keep within 10 % overshoot and Ms 1.6", ""};
    return tune_refusal_of_state(outcome.state);
}

const char* tune_refusal_text(const Tune_outcome& outcome) {
    return tune_refusal(outcome).reason;
}

Tune_outcome tune_now(Tune_kind kind) {
    Tune_outcome out{};
    out.state = arx_tune_state();
    double model[6] = {}, critical[2] = {};
    arx_get_model(nullptr, model, critical, nullptr, nullptr);
    out.Kkrit = critical[0];
    out.Tkrit = critical[1];
    out.applied = out.state == ARX_TUNE_READY && apply(kind, out);
    // Read after apply, so that the prediction below uses the law with the new constants.
    out.law = reg_get_law();
    if (out.applied)
        out.predicted =
            tuning_quality(model, out.law, TUNING_STEP, tuning_horizon(out.Tkrit, out.law.T));
    return out;
}

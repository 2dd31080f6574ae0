// Real-time rules for both callbacks (they run on the engine's notification threads while
// the window works on its own): no waiting for the main thread; no lock but the model's short
// store lock inside arx_update; no allocation and no file (the recording's rows go to its
// writer thread through a lock-free queue). Values crossing threads are atomics owned by their
// units.
#include "engine/control_cycle.h"

#include <atomic>

#include "engine/recording.h"
#include "audio/vantor_inout.h"
#include "control/adaptive_tuner.h"
#include "control/arx_tuning.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/signal_watch.h"
#include "control/sys_model.h"
#include "plot/graph.h"

namespace {

std::atomic<Cycle_notify> cycle_notify{nullptr};

// The model's last prediction. When arx_update declines (model disabled or without a store)
// it writes nothing, so the recording keeps showing the last prediction, as the model's own
// display does; 0 before the first one.
double cycle_y_pred = 0.0;
double cycle_recorded = 0.0;

double cycle_measure(const uint8_t* data, int32_t frames, int32_t sample_rate) {
    enc_process(data, frames, sample_rate);
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    return enc != nullptr ? enc->speed.load() : 0.0;
}

// What one output of the regulator becomes: the duty of the PWM, the model's input and the
// recording's column.
struct Drive {
    double duty;
    double model_input;
    double recorded;
};

// With Bidirect the drive is signed: the model learns it as the regulator's output -1..1 (what
// tuning computes gains for), and in manual operation the duty's equivalent 2 duty - 1, since
// duty 0.5 is standstill on a bipolar bridge. The automatic output is offset to a duty with
// standstill at half (duty = u / 2 + 0.5) and recorded halved. In one direction all three are
// the output itself.
Drive cycle_drive(double u) {
    if (reg_is_bidirect() == 0) return {u, u, u};
    if (reg_is_manual() != 0) return {u, 2.0 * u - 1.0, u};
    return {0.5 * u + 0.5, u, 0.5 * u};
}

// Constants the tuner found and let pass since the last period, handed to the regulator before
// this period's step so that they act from one whole period on, without a bump (both modes).
void cycle_take_tuning(double y) {
    if (arx_is_adaptive() == ARX_ADAPTIVE_OFF) return;
    Pid_law next{};
    if (tuner_take(reg_get_law(), &next)) reg_retune(y, next.k, next.Ti, next.Td, next.Tt);
}

// Only a model that has learnt and has a critical point may retune the regulator, through the
// tuner's guard: with the rule's constants or the model-optimal ones.
void cycle_retune(double u, double y) {
    if (signal_watch_readable())
        tuner_observe(u, y);
    else
        tuner_gap();
    const int mode = arx_is_adaptive();
    if (mode == ARX_ADAPTIVE_OFF) return;
    Arx_snapshot model;
    arx_get_snapshot(&model);
    if (arx_tune_state_of(model) != ARX_TUNE_READY) return;
    Tuner_offer offer{model.model, model.Kkrit, model.Tkrit, reg_get_law(),
                      mode == ARX_ADAPTIVE_OPTIMAL ? TUNER_OPTIMAL : TUNER_RULE, model.settled,
                      0.0, 0.0, 0.0};
    if (mode == ARX_ADAPTIVE_RULE) arx_zn_tune(&offer.rule_k, &offer.rule_Ti, &offer.rule_Td);
    tuner_offer(offer);
}

void cycle_step(const uint8_t* data, int32_t frames, int32_t sample_rate) {
    const double y = cycle_measure(data, frames, sample_rate);
    cycle_take_tuning(y);
    double u = 0.0;
    reg_step(y, &u);
    const Drive drive = cycle_drive(u);
    // A signed drive of 0 is zero mean voltage on a bipolar bridge, not merely duty 0.5.
    if (reg_is_bidirect() != 0 && drive.model_input == 0.0)
        pwm_set_balanced();
    else
        pwm_set_duty(drive.duty);
    signal_watch_step(drive.model_input, double(frames) / sample_rate);
    // without an encoder signal the speed says nothing about the drive
    if (signal_watch_readable()) arx_update(drive.model_input, y, &cycle_y_pred, nullptr, nullptr);
    cycle_retune(drive.model_input, y);
    double w = 0.0;
    reg_get_w(&w);
    cycle_recorded = drive.recorded;
    rec_step(drive.recorded, w, y, cycle_y_pred);
    graph_wave_store(data, frames);
}

} // namespace

void cycle_set_notify(Cycle_notify notify) {
    cycle_notify.store(notify);
}

double cycle_recorded_output() {
    return cycle_recorded;
}

int on_input_buffer(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate) {
    // A filled buffer without samples is no control period: the window is only told.
    if (message == IO_IN_DATA && data != nullptr && frames > 0) {
        cycle_step(data, frames, sample_rate);
    }
    Cycle_notify notify = cycle_notify.load();
    if (notify != nullptr) notify(message);
    return 0;
}

int on_output_buffer(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate) {
    if (message == IO_OUT_DONE) pwm_generate(data, frames, sample_rate);
    return 0;
}

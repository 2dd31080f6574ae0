// Real-time rules for both callbacks (they run on the engine's notification threads while
// the window works on its own): no waiting for the main thread; no lock but the model's short
// store lock inside arx_update; no allocation and no file but the recording's buffered stream,
// opened when a recording starts. Values crossing threads are atomics owned by their units.
#include "app/control_cycle.h"

#include <atomic>

#include "app/recording.h"
#include "audio/vantor_inout.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "plot/graph.h"

namespace {

std::atomic<Cycle_notify> cycle_notify{nullptr};

// The model's last prediction. When arx_update declines (model disabled or without a store)
// it writes nothing, so the recording keeps showing the last prediction, as the model's own
// display does; 0 before the first one.
double cycle_y_pred = 0.0;

double cycle_measure(const uint8_t* data, int32_t frames, int32_t sample_rate) {
    enc_process(data, frames, sample_rate);
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    return enc != nullptr ? enc->speed.load() : 0.0;
}

// In automatic bidirectional operation the signed output -1..1 is halved for the model and
// the recording (u = 0.5 u) and offset to a duty with standstill at half (duty = u + 0.5);
// otherwise the output is the duty itself.
double cycle_duty(double* u) {
    if (reg_is_manual() == 0 && reg_is_bidirect() != 0) {
        *u = 0.5 * *u;
        return *u + 0.5;
    }
    return *u;
}

// Only a model that has learnt and has a critical point may retune the regulator.
void cycle_retune() {
    if (arx_is_adaptive() == 0 || arx_tune_state() != ARX_TUNE_READY) return;
    double k = 0.0;
    double Ti = 0.0;
    double Td = 0.0;
    arx_zn_tune(&k, &Ti, &Td);
    reg_set_pid(k, Ti, Td);
}

void cycle_step(const uint8_t* data, int32_t frames, int32_t sample_rate) {
    const double y = cycle_measure(data, frames, sample_rate);
    double u = 0.0;
    reg_step(y, &u);
    const double duty = cycle_duty(&u);
    pwm_set_duty(duty);
    arx_update(u, y, &cycle_y_pred, nullptr, nullptr);
    cycle_retune();
    double w = 0.0;
    reg_get_w(&w);
    rec_step(u, w, y, cycle_y_pred);
    graph_wave_store(data, frames);
}

} // namespace

void cycle_set_notify(Cycle_notify notify) {
    cycle_notify.store(notify);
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

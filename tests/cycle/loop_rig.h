// The whole loop without a window: the chain prepared as Start prepares it, the engine opened
// on the "Vantor motor simulator" device in virtual time with the two control-cycle
// functions, run for a number of control steps and closed. Used by the closed-loop tests and
// the loop benchmarks.
//
// Threads: loop_run runs on the calling (main) thread; the hooks run on the engine's
// notification threads and must not block.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/control_cycle.h"
#include "app/recording.h"
#include "audio/atomic_wait.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/adaptive_tuner.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "plot/graph.h"

// The program's defaults: 48 kHz, 70 ms, PWM 480 Hz, 24 lines, model 200/50/1/40 and the
// designed PID values.
struct Loop_settings {
    int rate = 48000;
    int period_ms = 70;
    int delay_ms = 0;
    int pwm_hz = 480;
    int ppr = 24;
    int manual = 0;
    double manual_duty = 0.0;
    int bidirect = 0;
    double w = 0.0;
    double k = 0.022, Ti = 0.6, Td = 0.025, N = 1.0, beta = 1.0, Tt = 0.1;
    int patterns = 200;
    int cycles = 50;
    double max_error = 0.001;
    int filter = 40;
    int adaptive = 0;
};

// Around every control step: `before` right before on_input_buffer, `after` right after it
// with the step's number (0 first); `refill` on the output-servicing thread right before
// each played buffer is refilled. Any may be null.
struct Loop_hooks {
    void (*before)(void* user) = nullptr;
    void (*after)(int64_t step, void* user) = nullptr;
    void* user = nullptr;
    void (*refill)(void* user) = nullptr;
};

namespace loop_rig {

inline std::atomic<int64_t> steps{0};
inline Loop_hooks hooks;

inline int input(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate) {
    const bool step = message == IO_IN_DATA;
    if (step && hooks.before != nullptr) hooks.before(hooks.user);
    on_input_buffer(message, data, frames, sample_rate);
    if (step) {
        const int64_t n = steps.load(std::memory_order_relaxed);
        if (hooks.after != nullptr) hooks.after(n, hooks.user);
        steps.store(n + 1, std::memory_order_release);
        steps.notify_all();
    }
    return 0;
}

inline int output(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate) {
    if (message == IO_OUT_DONE && hooks.refill != nullptr) hooks.refill(hooks.user);
    return on_output_buffer(message, data, frames, sample_rate);
}

} // namespace loop_rig

// The chain as Start prepares it (encoder, PWM, regulator, mode, model, adaptive flag).
inline void loop_prepare(const Loop_settings& s) {
    enc_init(2, s.ppr, 16);
    pwm_init();
    pwm_set_freq(s.pwm_hz);
    pwm_set_invert(0);
    reg_init(s.period_ms);
    if (s.manual != 0) reg_set_manual(1, s.manual_duty);
    reg_set_params(s.k, s.Ti, s.Td, s.N, s.beta, s.Tt);
    reg_set_bidirect(s.bidirect);
    reg_set_w(s.w);
    double period = 0.0;
    reg_get_period(&period);
    arx_free();
    arx_init();
    arx_set_filter(s.filter);
    arx_set_zn(0.3, 1.0, 0.125);
    arx_setup(s.patterns, period);
    arx_set_learning(s.cycles, s.max_error);
    arx_adaptive(s.adaptive);
    arx_enable(1);
}

// Runs `steps` control steps (at least; the loop goes on until the engine is closed) and
// returns io_open's result. loop_rig::steps counts every step that ran.
inline int loop_run(const Loop_settings& s, int64_t steps, Loop_hooks hooks = {}) {
    loop_prepare(s);
    loop_rig::steps.store(0);
    loop_rig::hooks = hooks;
    sim_device_set_virtual_time(1);
    tuner_start(true); // virtual time: no period has a deadline, and runs stay reproducible
    int num_in = 0;
    int num_out = 0;
    io_get_num_devs(&num_in, &num_out);
    const int result = io_open(num_in - 1, num_out - 1, s.rate, s.period_ms, s.delay_ms,
                               loop_rig::input, loop_rig::output);
    if (result != 0) {
        tuner_stop();
        return result;
    }
    graph_wave_alloc();
    for (int64_t n = loop_rig::steps.load(); n < steps; n = loop_rig::steps.load()) {
        wait_for_change(loop_rig::steps, n);
    }
    io_close();
    tuner_stop();
    return 0;
}

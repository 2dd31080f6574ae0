/*
 * Carries one run of the loop from its configuration to its close. Preparing copies what the
 * callbacks need into the variables below and sets up the units; only then are the devices opened,
 * so the callbacks find everything in place. Each filled input buffer then passes through the
 * program's events, the before hook, the control cycle and the after hook, and is counted last.
 * The count, the loss flag and a change counter are atomics, through which the main thread follows
 * the run. Closing goes the other way: the devices first, then the tuner and virtual time.
 */
#include "engine/engine.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/atomic_wait.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"
#include "control/adaptive_tuner.h"
#include "control/retune_log.h"
#include "control/arx_tuning.h"
#include "control/encoder.h"
#include "control/signal_watch.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/sys_model.h"
#include "engine/control_cycle.h"
#include "engine/program.h"
#include "engine/recording.h"

namespace {

// Set by engine_open while the streams are closed; read by the input side only.
Engine_hooks hooks;
Program* program = nullptr;
int period_ms = 70;
int64_t max_steps = 0;
bool virtual_time = false;
// What engine_open_devices opens.
struct Device_request {
    // Kept from engine_prepare, so that engine_open_devices needs no configuration and can run on
    // another thread.
    int in_device, out_device, rate, period_ms, delay_ms;
} devices{};
Engine_clock clock_ms = nullptr;

// Counts the finished steps, so during a step it still holds that step's number, 0 for the first.
std::atomic<int64_t> steps{0};
std::atomic<bool> lost{false};
// Moves on every step and on a loss: what engine_wait_steps waits on.
std::atomic<uint32_t> progress{0};

// Called after the count or the loss flag is stored: a waiter woken by the change must already
// find the new value.
void tell_progress() {
    progress.fetch_add(1, std::memory_order_release);
    progress.notify_all();
}

// Wraps the control cycle for each input notification. A loss is flagged first and still passed
// on, so the window hears of it too. Codes other than filled buffers are forwarded but not
// counted.
int engine_input(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate) {
    if (message == IO_DEVICE_LOST) {
        lost.store(true);
        tell_progress();
    }
    const int64_t n = steps.load(std::memory_order_relaxed);
    // With max_steps 3, buffers run as steps 0, 1 and 2; the next one finds n = 3 and returns
    // without a step, a hook or a notification.
    const bool step = message == IO_IN_DATA && (max_steps <= 0 || n < max_steps);
    if (message == IO_IN_DATA && !step) return 0;
    if (step && program != nullptr) program_step(*program, n, period_ms);
    if (step && hooks.before != nullptr) hooks.before(n, data, frames, hooks.user);
    on_input_buffer(message, data, frames, sample_rate);
    if (!step) return 0;
    if (hooks.after != nullptr) hooks.after(n, data, frames, hooks.user);
    // Stored after the hook with release order, so a thread that reads n + 1 through engine_steps
    // also sees what the step and its hooks wrote.
    steps.store(n + 1, std::memory_order_release);
    tell_progress();
    return 0;
}

int engine_output(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate) {
    if (message == IO_OUT_DONE && hooks.refill != nullptr) hooks.refill(hooks.user);
    return on_output_buffer(message, data, frames, sample_rate);
}

void prepare_regulator(const Engine_config& c) {
    reg_init(c.period_ms);
    const Engine_regulator& r = c.regulator;
    if (r.manual != 0) reg_set_manual(1, r.manual_duty);
    reg_set_params(r.k, r.Ti, r.Td, r.N, r.beta, r.Tt);
    reg_set_bidirect(r.bidirect);
    reg_set_w(r.w);
}

// Must follow prepare_regulator: the model is set up with the period read back from the regulator.
void prepare_model(const Engine_config& c) {
    const Engine_model& m = c.model;
    double period = 0.0;
    reg_get_period(&period);
    arx_set_filter(m.filter);
    arx_set_zn(m.zn_k, m.zn_Ti, m.zn_Td);
    arx_setup(m.patterns, period);
    arx_set_learning(m.cycles, m.max_error);
    arx_adaptive(m.adaptive);
    arx_enable(m.enabled);
}

// The chain as Start prepares it; the PWM from rest, silence until the first period's duty.
void prepare_chain(const Engine_config& c) {
    enc_init(2, c.ppr, 16);
    signal_watch_reset();
    pwm_init();
    pwm_set_freq(c.pwm_hz);
    pwm_set_invert(c.invert);
    prepare_regulator(c);
    prepare_model(c);
    if (!c.rec_dir.empty()) rec_set_path(c.rec_dir);
    rec_start_writer();
    rec_button(c.record);
}

int64_t now_ms() {
    if (clock_ms != nullptr) return clock_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void engine_init() {
    arx_free();
    arx_init();
    arx_adaptive(ARX_ADAPTIVE_OFF);
    pwm_init();
    rec_close();
    rec_state.store(REC_IDLE);
}

// Runs while the streams are closed, since it writes plain variables that the callbacks read. The
// program is kept as a pointer and has to outlive the run.
void engine_prepare(const Engine_config& config) {
    hooks = config.hooks;
    program = config.program;
    period_ms = config.period_ms;
    max_steps = config.max_steps;
    devices = {config.in_device, config.out_device, config.rate, config.period_ms,
               config.delay_ms};
    steps.store(0);
    lost.store(false);
    if (program != nullptr) program_start(*program);
    if (config.set_motor) {
        sim_device_set_params(&config.motor);
        // the motor's own load is where the run starts; the program's load events go from there
        sim_device_set_load(config.motor.load);
    }
    virtual_time = config.virtual_time;
    // Switched only when asked for, so a pacing set elsewhere survives a run without virtual time;
    // engine_finish likewise undoes only what was switched on here.
    if (virtual_time) sim_device_set_virtual_time(1);
    prepare_chain(config);
    // In virtual time no period has a deadline: the search runs inline and runs stay
    // reproducible.
    tuner_start(config.virtual_time);
    retune_log_clear();
}

Engine_open engine_open_devices() {
    const Device_request& d = devices;
    return static_cast<Engine_open>(io_open(d.in_device, d.out_device, d.rate, d.period_ms,
                                            d.delay_ms, engine_input, engine_output));
}

void engine_close_devices() {
    io_close();
}

void engine_finish() {
    tuner_stop();
    if (virtual_time) sim_device_set_virtual_time(0);
    virtual_time = false;
}

Engine_open engine_open(const Engine_config& config) {
    engine_prepare(config);
    const Engine_open result = engine_open_devices();
    if (result != ENGINE_OPENED) engine_finish();
    return result;
}

void engine_close() {
    engine_close_devices();
    engine_finish();
}

int64_t engine_steps() {
    return steps.load(std::memory_order_acquire);
}

bool engine_lost() {
    return lost.load();
}

int64_t engine_wait_steps(int64_t seen, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (engine_steps() <= seen && !engine_lost()) {
        // The mark is taken before the second check. A step that lands after that check moves the
        // counter away from the mark, so the wait can't sleep through it.
        const uint32_t mark = progress.load(std::memory_order_acquire);
        if (engine_steps() > seen || engine_lost()) break;
        if (timeout_ms < 0) {
            wait_for_change(progress, mark);
            continue;
        }
        if (Clock::now() >= until) break;
        // The wait has no bound of its own; short naps keep the caller's bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return engine_steps();
}

void engine_set_clock(Engine_clock clock) {
    clock_ms = clock;
}

// The bound is taken before the open, so a slow open uses up part of it. A smaller max_steps set
// by the caller keeps n below count, and the run then ends by the bound or a loss.
Engine_open engine_run(Engine_config config, int64_t count, int64_t time_bound_ms) {
    if (config.max_steps <= 0) config.max_steps = count;
    const int64_t until = now_ms() + time_bound_ms;
    const Engine_open result = engine_open(config);
    if (result != ENGINE_OPENED) return result;
    // Short waits, so the bound is seen soon after it passes whatever the device does.
    for (int64_t n = engine_steps(); n < count && !engine_lost() && now_ms() < until;
         n = engine_wait_steps(n, 20)) {
    }
    engine_close();
    return ENGINE_OPENED;
}

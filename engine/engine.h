// The engine: the whole control chain (device, decoder, regulator, model, tuning, recording,
// an experiment's set-point program and the simulated motor) opened from one configuration
// record, run, and closed. The window, the lab command, the benchmarks and the tests all run
// the loop through it; it needs no Qt.
//
// Use: engine_init once (and again for a fresh model), then engine_open, wait for steps,
// engine_close. The units of the chain keep their own setters for changes while the loop runs
// (the window's controls).
//
// Threads: everything here runs on one main thread; the hooks and the program run on the
// input-notification thread, before and after each control step, and must not block.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_device.h"
#include "sim/motor_sim.h"

struct Program;

// A device index meaning the motor simulator, the last entry of both device lists, reached
// without scanning the sound cards. Other negative indices mean no device chosen, which the
// open refuses.
constexpr int ENGINE_SIMULATOR = WAVE_SIMULATOR;

struct Engine_regulator {
    int manual = 0;
    double manual_duty = 0.0; // 0..1
    int bidirect = 0;
    double w = 0.0; // set-point at the start, rev/s
    double k = 0.022, Ti = 0.6, Td = 0.025, N = 1.0, beta = 1.0, Tt = 0.1;
};

struct Engine_model {
    int enabled = 1;
    int patterns = 200;
    int cycles = 50;
    double max_error = 0.001;
    int filter = 40;
    double zn_k = 0.3, zn_Ti = 1.0, zn_Td = 0.125;
    int adaptive = 0; // Arx_adaptive_mode
};

// Around every control step on the input-notification thread: `before` right before it (after
// the program's events), `after` right after it, each with the step's number (0 first) and its
// input buffer; `refill` on the output-servicing thread right before each played buffer is
// refilled. Any may be null.
using Engine_step_hook = void (*)(int64_t step, const uint8_t* input, int32_t frames, void* user);
struct Engine_hooks {
    Engine_step_hook before = nullptr;
    Engine_step_hook after = nullptr;
    void (*refill)(void* user) = nullptr;
    void* user = nullptr;
};

// The program's defaults: 48 kHz, 70 ms, PWM 480 Hz, 24 lines, the designed PID values and
// the model's 200/50/0.001/40.
struct Engine_config {
    int in_device = ENGINE_SIMULATOR;
    int out_device = ENGINE_SIMULATOR;
    int rate = 48000;
    int period_ms = 70;
    int delay_ms = 0;
    // The simulator runs in virtual time until the close: as fast as the CPU runs, in step
    // with the loop. False leaves its pacing as it was set (the wall clock unless a test set it).
    bool virtual_time = false;
    bool set_motor = false;    // the simulator's motor for this run is `motor`
    Motor_params motor{};
    int ppr = 24;
    int pwm_hz = 480;
    int invert = 0;
    Engine_regulator regulator;
    Engine_model model;
    int record = 0;      // REC pressed at the start
    std::string rec_dir; // where rec.csv goes; empty: where it went before
    Program* program = nullptr;
    Engine_hooks hooks;
    // Control steps to run; later buffers run no step (the output keeps the last duty until
    // the close). 0: no limit.
    int64_t max_steps = 0;
};

// A fresh chain: model storage, adaptive tuning off, PWM at silence, no recording.
void engine_init();
// Prepares the chain from the record and opens the devices; io_open's result (0 done).
int engine_open(const Engine_config& config);
void engine_close();
// Control steps since the last open.
int64_t engine_steps();
// Whether the engine reported a device lost since the last open (its loop has stopped).
bool engine_lost();
// Waits until more than `seen` steps ran, a device is lost, or `timeout_ms` passes (< 0: no
// bound); the steps run so far.
int64_t engine_wait_steps(int64_t seen, int timeout_ms);
// Opens, runs `steps` control steps (or until a device is lost) and closes; io_open's result.
// With no limit of its own in `config`, the loop stops after `steps`.
int engine_run(Engine_config config, int64_t steps);

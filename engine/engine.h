// The engine: the whole control chain (device, decoder, regulator, model, tuning, recording,
// an experiment's set-point program and the simulated motor) opened from one configuration
// record, run, and closed; and the device lists it opens from. The window, the lab command,
// the benchmarks and the tests all run the loop through it and ask it for the devices; it
// needs no Qt.
//
// Use: engine_init once (and again for a fresh model), then engine_open, wait for steps,
// engine_close; or engine_run for a bounded run. The units of the chain keep their own setters
// for changes while the loop runs (the window's controls).
//
// Threads: everything here runs on one main thread, with one exception: the device calls of an
// open and a close may run on another thread (a window's worker) as the two halves
// engine_prepare / engine_open_devices and engine_close_devices / engine_finish say. While
// they run, the main thread calls nothing of this header but engine_steps, engine_lost,
// engine_abandoned, engine_abandoned_running and the reading of the device lists (which only
// engine_refresh_devices changes). The hooks and the program run on the input-notification
// thread, before and after each control step, and must not block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/vantor_inout.h"
#include "audio/wave_device.h"
#include "engine/open_result.h"
#include "sim/device_choice.h"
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
// Prepares the chain from the record and opens the devices: engine_prepare, then
// engine_open_devices, then engine_finish when it failed.
Engine_open engine_open(const Engine_config& config);
// Closes the devices and stops what runs beside the loop: engine_close_devices, engine_finish.
void engine_close();

// The halves, for a caller whose main thread must not wait on a device. engine_prepare sets
// the chain up from the record (main thread, no device call); engine_open_devices opens the
// prepared devices and engine_close_devices closes them (any one thread at a time; each may
// take the device calls' bound, IO_DEVICE_CALL_MS, and more while the buffers drain);
// engine_finish, on the main thread after a failed open or a close, stops the tuner and ends
// the simulator's virtual time.
void engine_prepare(const Engine_config& config);
Engine_open engine_open_devices();
void engine_close_devices();
void engine_finish();

// Control steps since the last open.
int64_t engine_steps();
// Whether the engine reported a device lost since the last open (its loop has stopped).
bool engine_lost();
// Waits until more than `seen` steps ran, a device is lost, or `timeout_ms` passes (< 0: no
// bound); the steps run so far.
int64_t engine_wait_steps(int64_t seen, int timeout_ms);
// Opens, runs `steps` control steps (or until a device is lost, or `time_bound_ms` has passed
// on the engine's clock, whichever comes first) and closes; the open's result. With no limit
// of its own in `config`, the loop stops after `steps`; engine_steps() tells how many ran.
Engine_open engine_run(Engine_config config, int64_t steps, int64_t time_bound_ms);
// The clock that bounds engine_run, in ms; null: the steady clock. For tests.
using Engine_clock = int64_t (*)();
void engine_set_clock(Engine_clock clock);

// ---- devices (engine_devices.cpp) ----
enum Engine_device_kind { ENGINE_INPUT = 0, ENGINE_OUTPUT = 1 };
// The entries of a device list; a device whose name cannot be read keeps its place, empty.
int engine_device_count(int kind);
// Empty outside the list; ENGINE_SIMULATOR names the simulator.
std::string engine_device_name(int kind, int index);
// The list's entries with the host API that lists each (e.g. "MME", "Windows WASAPI").
std::vector<Device_entry> engine_device_entries(int kind);
// Reads the lists anew while the engine is closed; false when it is open or calls left behind
// by an earlier close still run (the lists stay as they were).
bool engine_refresh_devices();
// What an open of `config` asks for, the devices by name: for engine_open_text.
Engine_open_request engine_open_request(const Engine_config& config);
// The device lost since the last open; empty when none was.
std::string engine_lost_device();
// The devices' latest news (running while closed).
Io_news engine_news();
// Bytes of one input buffer of the engine opened last.
int32_t engine_buffer_bytes();
// Opens and closes whose device calls outlived their bound, so far; and how many of those
// calls have not returned yet.
int32_t engine_abandoned();
int32_t engine_abandoned_running();

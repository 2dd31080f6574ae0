// The "Vantor motor simulator" device: the last entry of the input and of the output device
// list. Input and output share one Motor_sim plant and one timeline: sample by sample the
// plant takes the output sample being played at that instant (silence, 128, when the output
// has run dry, which is counted) and produces the input sample.
//
// Pacing: by the wall clock (the default, for the program: a timeline that wakes late catches
// up with whole buffers in order, waiting for the ones the program has yet to hand back, and
// wave_dev_behind_ms says how far behind the wall clock it is), or in virtual time for tests and
// benchmarks: as fast as the CPU runs, in lockstep with the engine. In virtual time the
// timeline hands each completed buffer over on its own thread (see wave_device.h) and goes on
// once the notification has been handled completely: a played output buffer once its refill
// is written (or declined), a filled input buffer once the input notification (the whole
// control step) has returned. A control step therefore takes no simulated time, and when an input
// and an output boundary fall on the same sample, the output's refill comes first. The
// timeline advances only while every open side runs (input started, output not paused) and
// at least one of them has a buffer.
//
// Threads: the setters act on the next open of the simulator, except sim_device_set_load,
// sim_device_set_stalled and sim_device_set_skipping, which act at once; call setters from the thread that opens and
// closes devices. The getters may be called from any thread.
#pragma once

#include "sim/motor_sim.h"

#include <cstdint>

void sim_device_set_virtual_time(int on);
void sim_device_params(Motor_params* params);           // the parameters for the next open
void sim_device_set_params(const Motor_params* params); // applied at the next open
void sim_device_set_load(double torque);                // N m, at once
// The timeline stands still while on (a stalled or unplugged device): no buffer completes
// until it is reset or the stall ends.
void sim_device_set_stalled(int on);
// A server that delivers every other period: while on, after each filled input buffer the input
// records nothing for as long as that buffer took, so input buffers come at half their pace
// (the output keeps its own).
void sim_device_set_skipping(int on);
// A driver that stops answering: while on, the device's open, reset and close calls do not
// return. Turning it off lets them finish.
void sim_device_set_hung(int on);

double sim_device_speed();       // the plant's speed, revolutions per second, signed
double sim_device_revolutions(); // the rotor's turns since the simulator was opened, signed
uint64_t sim_device_dry_count(); // frames played as silence for want of a buffer, this open
int64_t sim_device_position();   // frames simulated since the simulator was opened

// Sees every stretch of simulated samples, on the timeline's thread, right after the plant
// ran them: the first frame's position, what the output played (null: silence) and what the
// input recorded (null: nothing recorded), both 8-bit stereo.
using Sim_tap = void (*)(int64_t position, const uint8_t* played, const uint8_t* recorded,
                         int32_t frames, void* user);
void sim_device_set_tap(Sim_tap tap, void* user); // applied at the next open

// Motor_sim: a virtual plant that stands behind the "Vantor motor simulator" device. Sample
// by sample at the stream's rate it models the sound card's AC-coupled line output, a motor
// driver (comparator with hysteresis switching a unipolar or bipolar bridge), a permanent-
// magnet DC motor from its physical constants (with Coulomb friction, stiction and a load
// torque), and a two-track quadrature encoder fed into the AC-coupled, slightly noisy line
// input. The regulator sees it only through sample buffers.
//
// Threads: a Motor_sim record belongs to one thread at a time (the device that runs it);
// nothing here is shared or locked.
#pragma once

#include <cstdint>

struct Motor_params {
    double out_highpass_hz; // line output AC coupling [3]
    double hysteresis;      // comparator hysteresis, in 8-bit steps of the coupled output [4]
    int32_t bipolar;        // 0: bridge 0/+V, 1: -V/+V [0]
    double supply_v;        // V [12]
    double resistance;      // armature resistance, ohm
    double inductance;      // armature inductance, H
    double kt;              // torque constant = back-EMF constant, N m / A = V s / rad
    double inertia;         // rotor + flywheel, kg m^2
    double viscous;         // viscous friction, N m s / rad
    double coulomb;         // Coulomb friction torque, N m
    double stiction;        // breakaway torque, N m (>= coulomb)
    double load;            // load torque, N m [0]
    int32_t lines;          // encoder lines per revolution [24]
    double amplitude;       // encoder amplitude around 128, 8-bit steps [100]
    double in_highpass_hz;  // line input AC coupling [5]
    double noise_lsb;       // white noise, 8-bit steps (standard deviation) [1]
};

struct Motor_sim {
    Motor_params p;
    double fs;        // sample rate, Hz
    // private state, see motor_sim.cpp
    double out_hp_prev_in, out_hp_prev_out;
    int32_t drive_on;
    double current, omega, angle;
    double in_hp_prev_in[2], in_hp_prev_out[2];
    uint64_t noise_state;
};

void motor_sim_defaults(Motor_params* p);
int motor_sim_init(Motor_sim* sim, const Motor_params* p, int sample_rate);
void motor_sim_set_load(Motor_sim* sim, double torque);
// Runs `frames` samples: `drive` is what the line output played (8-bit stereo frames, the
// left channel drives the bridge; null plays silence), `encoder` receives the line input
// (8-bit stereo frames: left = track A, right = track B). Either may be null.
void motor_sim_run(Motor_sim* sim, const uint8_t* drive, uint8_t* encoder, int frames);
double motor_sim_speed(const Motor_sim* sim); // revolutions per second, signed

// Motor_sim: a virtual plant that stands behind the "Vantor motor simulator" device. Sample
// by sample at the stream's rate it models the sound card's AC-coupled line output, a motor
// driver (comparator with hysteresis switching a unipolar or bipolar bridge), a permanent-
// magnet DC motor from its physical constants (with Coulomb friction, stiction and a load
// torque), and a two-track quadrature encoder fed into the AC-coupled, slightly noisy line
// input, which may also hum. An input coupling of 0 Hz is a DC-coupled input: the tracks'
// levels as they are. The regulator sees it only through sample buffers.
//
// Threads: a Motor_sim record belongs to one thread at a time (the device that runs it);
// nothing here is shared or locked. motor_sim_run allocates nothing and takes no lock, so it
// may run inside a real-time audio callback.
#pragma once

#include <cstdint>

// Physical constants and signal settings; motor_sim_defaults gives a small 12 V motor with a
// flywheel (about 50 rev/s with no load at full drive, mechanical time constant 0.2 s).
// The hysteresis is kept small because at the extreme duties the AC coupling leaves one PWM
// level only a fraction of a step from zero (0.35 steps at 192000 Hz and 480 Hz). The load is
// an active torque, as a weight on a winch: above the stiction it turns an undriven motor
// backward.
struct Motor_params {
    double out_highpass_hz; // line output AC coupling [3]
    double hysteresis;      // comparator hysteresis band (full width), 8-bit steps [0.25]
    double loss_timeout_s;  // input silent (no toggle) this long: bridge brakes, v = 0 [0.12]
    int32_t bipolar;        // 0: bridge 0/+V, 1: -V/+V [0]
    double supply_v;        // V [12]
    double resistance;      // armature resistance, ohm [4]
    double inductance;      // armature inductance, H [0.002]
    double kt;              // torque constant = back-EMF constant, N m / A = V s / rad [0.0345]
    double inertia;         // rotor + flywheel, kg m^2 [6.25e-5]
    double viscous;         // viscous friction, N m s / rad [1.5e-5]
    double coulomb;         // Coulomb friction torque while turning, N m [0.0052]
    double stiction;        // breakaway torque at rest, N m, >= coulomb [0.0065]
    double load;            // load torque, N m, opposing forward rotation [0]
    int32_t lines;          // encoder lines per revolution [24]
    double amplitude;       // encoder amplitude around 128, 8-bit steps [100]
    double in_highpass_hz;  // line input AC coupling [5]
    double noise_lsb;       // white noise, 8-bit steps (standard deviation) [1]
    double hum_lsb;         // mains hum on both input channels, 8-bit steps (amplitude) [0]
    double hum_hz;          // its frequency [50]
};

struct Motor_sim {
    Motor_params p;
    double fs; // sample rate, Hz
    // coefficients fixed by motor_sim_init, see motor_sim.cpp
    double out_hp_pole, in_hp_pole;
    double phi[2][2], gamma[2][2]; // one sample of (current, speed) from (voltage, torque)
    double rest_decay, rest_gain;  // one sample of the current while the rotor stands still
    int64_t loss_samples;
    // state
    double out_hp_prev_in, out_hp_prev_out;
    int32_t drive_on;      // comparator output
    int64_t since_toggle;  // samples since the comparator last changed
    double current, omega; // A, rad/s (exactly 0 while stuck by stiction)
    double angle;          // encoder track phase in lines, kept within 0..lines
    double revolutions;    // turned since init, signed
    double in_hp_prev_in[2], in_hp_prev_out[2];
    double hum_phase; // cycles, kept within 0..1
    uint64_t noise_state;
};

void motor_sim_defaults(Motor_params* p);
// The torque at full drive and standstill, kt V / R, N m (the scale of the simulator's load).
double motor_sim_stall_torque(const Motor_params& p);
// Returns 1 (and leaves `sim` unchanged) for a null pointer, a sample rate <= 0 or a
// parameter out of its physical range; else starts the motor at rest and returns 0.
int motor_sim_init(Motor_sim* sim, const Motor_params* p, int sample_rate);
// Ignored for a null `sim` or a torque that is not finite.
void motor_sim_set_load(Motor_sim* sim, double torque);
// Runs `frames` samples: `drive` is what the line output played (8-bit stereo frames, the
// left channel drives the bridge; null plays silence), `encoder` receives the line input
// (8-bit stereo frames: left = track A, right = track B). Either may be null.
void motor_sim_run(Motor_sim* sim, const uint8_t* drive, uint8_t* encoder, int frames);
double motor_sim_speed(const Motor_sim* sim); // revolutions per second, signed; 0 for null
double motor_sim_revolutions(const Motor_sim* sim); // turned since init, signed; 0 for null

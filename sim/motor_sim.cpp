#include "sim/motor_sim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double start_angle = 0.125; // lines: between an edge of track A and one of track B

using Mat4 = std::array<std::array<double, 4>, 4>;

// std::floor, to the last bit (the sign of a zero included), without the library call that
// x86-64 without SSE4.1 makes for it: the simulator takes about nine floors a frame, and the calls
// were a fifth of a simulated run's time.
inline double exact_floor(double x) {
    if (!(std::fabs(x) < 0x1p52)) return std::floor(x); // already whole, or not finite
    const double whole = static_cast<double>(static_cast<int64_t>(x));
    return std::copysign(whole > x ? whole - 1.0 : whole, x);
}

Mat4 mat_mul(const Mat4& a, const Mat4& b) {
    Mat4 c{};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            for (int col = 0; col < 4; ++col)
                c[r][col] += a[r][k] * b[k][col];
    return c;
}

// e^m by scaling and squaring: the Taylor series converges fast once the norm is below 1/2.
Mat4 mat_exp(Mat4 m) {
    double norm = 0.0;
    for (const auto& row : m) {
        double sum = 0.0;
        for (double v : row)
            sum += std::fabs(v);
        norm = std::fmax(norm, sum);
    }
    int squarings = norm > 0.5 ? static_cast<int>(std::ceil(std::log2(norm / 0.5))) : 0;
    double scale = std::ldexp(1.0, -squarings);
    for (auto& row : m)
        for (double& v : row)
            v *= scale;
    Mat4 result{};
    Mat4 term{};
    for (int d = 0; d < 4; ++d)
        result[d][d] = term[d][d] = 1.0;
    for (int n = 1; n <= 20; ++n) {
        term = mat_mul(term, m);
        for (auto& row : term)
            for (double& v : row)
                v /= n;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                result[r][col] += term[r][col];
    }
    for (int s = 0; s < squarings; ++s)
        result = mat_mul(result, result);
    return result;
}

// Exact zero-order-hold step of the turning motor, state (current, speed), inputs (bridge
// voltage, opposing torque), valid for any sample rate however short L/R is:
//   L di/dt = v - R i - kt w          (armature circuit with back-EMF kt w)
//   J dw/dt = kt i - B w - t_opp      (motor torque, viscous friction, friction + load)
// The exponential of the augmented matrix [[A, Bu], [0, 0]] h holds both transitions.
void discretise_motor(Motor_sim* sim) {
    const Motor_params& p = sim->p;
    double h = 1.0 / sim->fs;
    Mat4 m{};
    m[0][0] = -p.resistance / p.inductance * h;
    m[0][1] = -p.kt / p.inductance * h;
    m[0][2] = h / p.inductance;
    m[1][0] = p.kt / p.inertia * h;
    m[1][1] = -p.viscous / p.inertia * h;
    m[1][3] = -h / p.inertia;
    Mat4 e = mat_exp(m);
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 2; ++col) {
            sim->phi[r][col] = e[r][col];
            sim->gamma[r][col] = e[r][col + 2];
        }
    // Standing still the speed is held at 0: di/dt = (v - R i) / L alone.
    sim->rest_decay = std::exp(-p.resistance / p.inductance * h);
    sim->rest_gain = (1.0 - sim->rest_decay) / p.resistance;
}

bool positive(double v) {
    return std::isfinite(v) && v > 0.0;
}
bool non_negative(double v) {
    return std::isfinite(v) && v >= 0.0;
}

bool params_valid(const Motor_params& p) {
    return non_negative(p.out_highpass_hz) && non_negative(p.hysteresis) &&
           positive(p.loss_timeout_s) && (p.bipolar == 0 || p.bipolar == 1) &&
           non_negative(p.supply_v) && positive(p.resistance) && positive(p.inductance) &&
           positive(p.kt) && positive(p.inertia) && non_negative(p.viscous) &&
           non_negative(p.coulomb) && non_negative(p.stiction) && p.stiction >= p.coulomb &&
           std::isfinite(p.load) && p.lines >= 1 && non_negative(p.amplitude) &&
           non_negative(p.in_highpass_hz) && non_negative(p.noise_lsb) &&
           non_negative(p.hum_lsb) && non_negative(p.hum_hz);
}

// First-order high-pass y[n] = a (y[n-1] + x[n] - x[n-1]), pole a = e^(-2 pi fc / fs).
double highpass(double pole, double x, double* prev_in, double* prev_out) {
    double y = pole * (*prev_out + x - *prev_in);
    *prev_in = x;
    *prev_out = y;
    return y;
}

// Comparator with hysteresis on the coupled line output; returns the bridge voltage. The
// bridge is enabled only while the comparator keeps toggling, so a silent output (whatever
// level the comparator was left at) brakes the motor instead of driving it at a fixed level.
double driver_voltage(Motor_sim* sim, uint8_t sample) {
    double coupled =
        highpass(sim->out_hp_pole, sample - 128.0, &sim->out_hp_prev_in, &sim->out_hp_prev_out);
    double half_band = 0.5 * sim->p.hysteresis;
    int32_t on = sim->drive_on;
    if (!on && coupled > half_band) on = 1;
    if (on && coupled < -half_band) on = 0;
    if (on != sim->drive_on) {
        sim->drive_on = on;
        sim->since_toggle = 0;
    } else if (sim->since_toggle < sim->loss_samples) {
        ++sim->since_toggle;
    }
    if (sim->since_toggle >= sim->loss_samples) return 0.0;
    if (on) return sim->p.supply_v;
    // Unipolar off: both low-side switches conduct (synchronous bridge), the armature sees 0 V
    // and the mean voltage is duty * V; bipolar off: the bridge reverses to -V.
    return sim->p.bipolar ? -sim->p.supply_v : 0.0;
}

// One sample of the motor. Coulomb friction opposes the direction of turning; a rotor that
// comes to rest (its speed would cross zero) is held at exactly 0 and stays there until the
// motor torque against the load exceeds the stiction, so the friction cannot flip sign
// from one sample to the next.
void motor_step(Motor_sim* sim, double v) {
    const Motor_params& p = sim->p;
    double direction = sim->omega > 0.0 ? 1.0 : -1.0;
    if (sim->omega == 0.0) {
        double breakaway = p.kt * sim->current - p.load;
        if (std::fabs(breakaway) <= p.stiction) {
            sim->current = sim->rest_decay * sim->current + sim->rest_gain * v;
            return;
        }
        direction = breakaway > 0.0 ? 1.0 : -1.0;
    }
    double opposing = direction * p.coulomb + p.load;
    double i = sim->current;
    double w = sim->omega;
    double i_next = sim->phi[0][0] * i + sim->phi[0][1] * w + sim->gamma[0][0] * v +
                    sim->gamma[0][1] * opposing;
    double w_next = sim->phi[1][0] * i + sim->phi[1][1] * w + sim->gamma[1][0] * v +
                    sim->gamma[1][1] * opposing;
    if (w_next * direction <= 0.0) w_next = 0.0;
    sim->current = i_next;
    sim->omega = w_next;
}

// Share of the phase interval [p0, p1] (in lines) during which a square track is high; the
// track is high over the first half of every line. Averaging over the sample interval puts
// an edge between two samples at its true position, as a sound card's input filter would.
double integral_high(double phase) {
    double whole = exact_floor(phase);
    return 0.5 * whole + std::fmin(phase - whole, 0.5);
}

// Most samples lie within one half of a line (at 50 rev/s a 24-line track has 2400 edges a
// second against 48000 samples): those read the half's level without the integral.
double track_level(double p0, double p1) {
    const double half0 = exact_floor(2.0 * p0);
    if (half0 == exact_floor(2.0 * p1) || std::fabs(p1 - p0) < 1e-12)
        return p0 - exact_floor(p0) < 0.5 ? 1.0 : -1.0;
    return 2.0 * (integral_high(p1) - integral_high(p0)) / (p1 - p0) - 1.0;
}

// xorshift64*: fixed seed, so every run produces the same noise.
uint64_t next_random(Motor_sim* sim) {
    uint64_t x = sim->noise_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    sim->noise_state = x;
    return x * 2685821657736338717ULL;
}

// Near-Gaussian noise of standard deviation `sigma` from the sum of four uniforms, the four
// 16-bit quarters of one draw (resolution 2^-16, far below a sample's step).
double noise(Motor_sim* sim, double sigma) {
    const uint64_t x = next_random(sim);
    const double quarters = static_cast<double>((x & 0xFFFF) + ((x >> 16) & 0xFFFF) +
                                                ((x >> 32) & 0xFFFF) + (x >> 48));
    return (quarters * 0x1.0p-16 - 2.0) * std::sqrt(3.0) * sigma;
}

// Hum is picked up on the line, so the input's coupling filters it with the tracks.
uint8_t line_input_sample(Motor_sim* sim, int channel, double track, double hum) {
    double coupled = highpass(sim->in_hp_pole, track * sim->p.amplitude + hum,
                              &sim->in_hp_prev_in[channel], &sim->in_hp_prev_out[channel]);
    double level = exact_floor(128.0 + coupled + noise(sim, sim->p.noise_lsb) + 0.5);
    return static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
}

// Track B is track A a quarter line ahead: turning forward, the right channel leads.
double hum_now(Motor_sim* sim) {
    if (sim->p.hum_lsb == 0.0) return 0.0;
    sim->hum_phase += sim->p.hum_hz / sim->fs;
    sim->hum_phase -= exact_floor(sim->hum_phase);
    return sim->p.hum_lsb * std::sin(two_pi * sim->hum_phase);
}

// p1 modulo one turn of `lines`. Mostly p1 lies within the turn already, where the division
// (the slowest link of the chain from one frame's angle to the next) gives 0 exactly.
double within_turn(double p1, int lines) {
    if (p1 >= 0.0 && p1 < lines) return p1;
    return p1 - lines * exact_floor(p1 / lines);
}

void encoder_frame(Motor_sim* sim, double p0, double p1, uint8_t* out) {
    const double hum = hum_now(sim);
    uint8_t left = line_input_sample(sim, 0, track_level(p0, p1), hum);
    uint8_t right = line_input_sample(sim, 1, track_level(p0 + 0.25, p1 + 0.25), hum);
    if (out) {
        out[0] = left;
        out[1] = right;
    }
}

} // namespace

// A small 12 V motor with a flywheel. Stall torque kt V / R = 0.1035 N m; Coulomb friction 5 %
// of it, stiction a quarter more, so a duty below about 0.06 does not start the rotor. No-load
// speed at full drive (kt V / R - coulomb) / (B + kt^2 / R) = 314.7 rad/s = 50 rev/s;
// mechanical time constant J / (B + kt^2 / R) = 0.2 s; electrical L / R = 0.5 ms.
void motor_sim_defaults(Motor_params* p) {
    if (!p) return;
    *p = Motor_params{.out_highpass_hz = 3.0,
                      .hysteresis = 0.25,
                      .loss_timeout_s = 0.12,
                      .bipolar = 0,
                      .supply_v = 12.0,
                      .resistance = 4.0,
                      .inductance = 0.002,
                      .kt = 0.0345,
                      .inertia = 6.25e-5,
                      .viscous = 1.5e-5,
                      .coulomb = 0.0052,
                      .stiction = 0.0065,
                      .load = 0.0,
                      .lines = 24,
                      .amplitude = 100.0,
                      .in_highpass_hz = 5.0,
                      .noise_lsb = 1.0,
                      .hum_lsb = 0.0,
                      .hum_hz = 50.0};
}

double motor_sim_stall_torque(const Motor_params& p) {
    return p.kt * p.supply_v / p.resistance;
}

int motor_sim_init(Motor_sim* sim, const Motor_params* p, int sample_rate) {
    if (!sim || !p || sample_rate <= 0 || !params_valid(*p)) return 1;
    *sim = Motor_sim{};
    sim->p = *p;
    sim->fs = sample_rate;
    sim->out_hp_pole = std::exp(-two_pi * p->out_highpass_hz / sim->fs);
    sim->in_hp_pole = std::exp(-two_pi * p->in_highpass_hz / sim->fs);
    discretise_motor(sim);
    sim->loss_samples = std::max<int64_t>(1, std::llround(p->loss_timeout_s * sim->fs));
    sim->since_toggle = sim->loss_samples;
    sim->angle = start_angle;
    // The encoder has stood at this angle long enough for both couplings to have settled: a
    // coupled input then reads 0, a DC-coupled one (pole 1) the track's level.
    for (int c = 0; c < 2; ++c) {
        const double phase = start_angle + 0.25 * c;
        sim->in_hp_prev_in[c] = track_level(phase, phase) * p->amplitude;
        sim->in_hp_prev_out[c] = p->in_highpass_hz == 0.0 ? sim->in_hp_prev_in[c] : 0.0;
    }
    sim->noise_state = 0x9E3779B97F4A7C15ULL;
    return 0;
}

void motor_sim_set_load(Motor_sim* sim, double torque) {
    if (sim && std::isfinite(torque)) sim->p.load = torque;
}

void motor_sim_run(Motor_sim* sim, const uint8_t* drive, uint8_t* encoder, int frames) {
    if (!sim) return;
    double lines_per_rad_sample = sim->p.lines / (two_pi * sim->fs);
    for (int f = 0; f < frames; ++f) {
        double w0 = sim->omega;
        motor_step(sim, driver_voltage(sim, drive ? drive[2 * f] : 128));
        double p0 = sim->angle;
        double p1 = p0 + 0.5 * (w0 + sim->omega) * lines_per_rad_sample;
        encoder_frame(sim, p0, p1, encoder ? encoder + 2 * f : nullptr);
        sim->revolutions += (p1 - p0) / sim->p.lines;
        sim->angle = within_turn(p1, sim->p.lines);
    }
}

double motor_sim_speed(const Motor_sim* sim) {
    return sim ? sim->omega / two_pi : 0.0;
}

double motor_sim_revolutions(const Motor_sim* sim) {
    return sim ? sim->revolutions : 0.0;
}

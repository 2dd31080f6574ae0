// A known third-order plant for driving the model in tests and benchmarks:
//   y(k) = b2 u(k-2) + b3 u(k-3) - a1 y(k-1) - a2 y(k-2) - a3 y(k-3) + noise,
// fed with random duty steps (a new duty in 0..1 held for one to three periods).
#pragma once

#include <limits>
#include <random>

#include "control/sys_model.h"

struct Arx_plant {
    double coefficients[6]; // b1 b2 b3 a1 a2 a3, b1 = 0
    double noise;           // amplitude of the uniform equation noise
    double phi[6];          // u(k-1), u(k-2), u(k-3), -y(k-1), -y(k-2), -y(k-3)
    double duty;
    int hold;
    std::mt19937 random;
};

inline Arx_plant arx_plant_make(const double coefficients[6], double noise, unsigned seed) {
    Arx_plant plant{{}, noise, {}, 0.0, 0, std::mt19937(seed)};
    for (int i = 0; i < 6; ++i)
        plant.coefficients[i] = coefficients[i];
    return plant;
}

// Measures y(k) and chooses u(k); the caller hands both to the model, then the plant moves on.
inline void arx_plant_step(Arx_plant& plant, double* u, double* y) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double output = plant.noise * (2 * unit(plant.random) - 1);
    for (int i = 0; i < 6; ++i)
        output += plant.coefficients[i] * plant.phi[i];
    if (plant.hold-- <= 0) {
        plant.duty = unit(plant.random);
        plant.hold = static_cast<int>(plant.random() % 3);
    }
    for (int i = 5; i > 0; --i)
        plant.phi[i] = plant.phi[i - 1];
    plant.phi[0] = plant.duty;
    plant.phi[3] = -output;
    *u = plant.duty;
    *y = output;
}

// Hands the model `steps` periods of the plant's data.
inline void arx_plant_teach(Arx_plant& plant, int steps) {
    for (int n = 0; n < steps; ++n) {
        double u, y;
        arx_plant_step(plant, &u, &y);
        arx_update(u, y, nullptr, nullptr, nullptr);
    }
}

// Holds the duty from now on (no more random steps).
inline void arx_plant_hold(Arx_plant& plant, double duty) {
    plant.duty = duty;
    plant.hold = std::numeric_limits<int>::max();
}

// Poles 0.7, 0.5 and 0.3, zero at -0.6, static gain about 30 rev/s per unit duty.
constexpr double ARX_PLANT_MOTOR[6] = {0.0, 2.0, 1.2, -1.5, 0.71, -0.105};

// The coefficients arx_reset sets: b2 = 1, all else 0.
constexpr double ARX_RESET_MODEL[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};

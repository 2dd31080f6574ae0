// Roots of a cubic by Durand-Kerner iteration: an independent check of the closed-form solver.
#pragma once

#include <algorithm>
#include <array>
#include <complex>

// Durand-Kerner on the monic polynomial: an independent root finder.
inline std::array<std::complex<double>, 3> durand_kerner(const double c[4]) {
    using C = std::complex<double>;
    const C p[3] = {c[1] / c[0], c[2] / c[0], c[3] / c[0]};
    auto value = [&](C z) { return ((z + p[0]) * z + p[1]) * z + p[2]; };
    std::array<C, 3> z = {C(1, 0), C(0.4, 0.9), C(0.4, 0.9) * C(0.4, 0.9)};
    for (int iteration = 0; iteration < 500; ++iteration) {
        double change = 0;
        for (int k = 0; k < 3; ++k) {
            C denominator = 1;
            for (int j = 0; j < 3; ++j)
                if (j != k) denominator *= z[k] - z[j];
            const C step = value(z[k]) / denominator;
            z[k] -= step;
            change = std::max(change, std::abs(step));
        }
        if (change < 1e-14 * (1 + std::abs(z[0]) + std::abs(z[1]) + std::abs(z[2]))) break;
    }
    return z;
}

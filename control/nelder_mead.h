// One step of the Nelder-Mead simplex search with the usual coefficients (reflect 1, expand 2,
// contract 1/2, shrink 1/2), for the tuning's optimiser and the benchmark's reference search.
// The callers keep their own stopping rules and budgets.
//
// Threads: a plain function of its arguments; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>

template <std::size_t N> using Nm_point = std::array<double, N>;

// centre + t (to - centre)
template <std::size_t N>
Nm_point<N> nm_along(const Nm_point<N>& centre, const Nm_point<N>& to, double t) {
    Nm_point<N> p;
    for (std::size_t d = 0; d < N; ++d)
        p[d] = centre[d] + t * (to[d] - centre[d]);
    return p;
}

// Replaces the worst vertex of x (costs f) by a better point, or shrinks the simplex towards the
// best vertex; cost(point) gives a point's cost.
template <std::size_t N, class Cost>
void nelder_mead_step(const Cost& cost, std::array<Nm_point<N>, N + 1>& x,
                      std::array<double, N + 1>& f) {
    std::array<std::size_t, N + 1> order;
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return f[a] < f[b]; });
    const std::size_t best = order[0], worst = order[N], second = order[N - 1];
    Nm_point<N> centre{};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t d = 0; d < N; ++d)
            centre[d] += x[order[i]][d] / double(N);
    const Nm_point<N> reflected = nm_along(centre, x[worst], -1.0);
    const double fr = cost(reflected);
    if (fr < f[best]) {
        const Nm_point<N> expanded = nm_along(centre, x[worst], -2.0);
        const double fe = cost(expanded);
        x[worst] = fe < fr ? expanded : reflected;
        f[worst] = std::min(fe, fr);
        return;
    }
    if (fr < f[second]) {
        x[worst] = reflected;
        f[worst] = fr;
        return;
    }
    // Outside contraction when the reflection beat the worst vertex, inside otherwise.
    const Nm_point<N> contracted = nm_along(centre, x[worst], fr < f[worst] ? -0.5 : 0.5);
    const double fc = cost(contracted);
    if (fc < std::min(fr, f[worst])) {
        x[worst] = contracted;
        f[worst] = fc;
        return;
    }
    for (std::size_t i = 1; i <= N; ++i) {
        const std::size_t j = order[i];
        x[j] = nm_along(x[best], x[j], 0.5);
        f[j] = cost(x[j]);
    }
}

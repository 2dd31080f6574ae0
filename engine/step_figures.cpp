#include "engine/step_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

bool starts_step(const std::vector<Period_record>& p, size_t n) {
    if (p[n].manual) return false;
    return n == 0 || p[n - 1].manual || p[n - 1].w != p[n].w;
}

size_t step_end(const std::vector<Period_record>& p, size_t first) {
    size_t end = first + 1;
    while (end < p.size() && !p[end].manual && p[end].w == p[first].w)
        ++end;
    return end;
}

// Periods from the step's start to the first at `share` of the way; -1 when never.
int periods_to_reach(const std::vector<Period_record>& p, const Step_figures& s, double share) {
    const double start = s.w - s.size;
    for (int n = s.first; n < s.end; ++n)
        if ((p[n].y - start) / s.size >= share) return n - s.first;
    return -1;
}

void add_errors(const std::vector<Period_record>& p, double T, Step_figures& s) {
    s.iae = s.ise = 0.0;
    s.saturated = 0;
    double beyond = 0.0;
    const double direction = s.size >= 0.0 ? 1.0 : -1.0;
    for (int n = s.first; n < s.end; ++n) {
        const double e = s.w - p[n].y;
        s.iae += std::fabs(e) * T;
        s.ise += e * e * T;
        s.saturated += p[n].limited ? 1 : 0;
        beyond = std::max(beyond, -direction * e);
    }
    s.overshoot_percent = s.size != 0.0 ? 100.0 * beyond / std::fabs(s.size) : NONE;
}

void add_timing(const std::vector<Period_record>& p, double T, Step_figures& s) {
    s.rise_time = s.settling_time = NONE;
    if (s.size == 0.0) return;
    const int at10 = periods_to_reach(p, s, 0.1), at90 = periods_to_reach(p, s, 0.9);
    if (at10 >= 0 && at90 >= 0) s.rise_time = (at90 - at10) * T;
    int last_outside = s.first - 1;
    for (int n = s.first; n < s.end; ++n)
        if (std::fabs(p[n].y - s.w) > 0.05 * std::fabs(s.size)) last_outside = n;
    if (last_outside < s.end - 1) s.settling_time = (last_outside + 1 - s.first) * T;
}

void add_steady_state(const std::vector<Period_record>& p, Step_figures& s) {
    const int count = std::max(1, (s.end - s.first) / 10);
    double sum = 0.0;
    for (int n = s.end - count; n < s.end; ++n)
        sum += p[n].y;
    s.steady_state_error = s.w - sum / count;
}

} // namespace

std::vector<Step_figures> step_figures(const std::vector<Period_record>& periods, double T) {
    std::vector<Step_figures> steps;
    for (size_t n = 0; n < periods.size(); ++n) {
        if (!starts_step(periods, n)) continue;
        Step_figures s{};
        s.first = static_cast<int>(n);
        s.end = static_cast<int>(step_end(periods, n));
        s.w = periods[n].w;
        s.size = s.w - (n > 0 ? periods[n - 1].y : 0.0);
        add_errors(periods, T, s);
        add_timing(periods, T, s);
        add_steady_state(periods, s);
        steps.push_back(s);
        n = static_cast<size_t>(s.end) - 1;
    }
    return steps;
}

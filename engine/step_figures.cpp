#include "engine/step_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/tuning.h"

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

// IAE, overshoot and settling by the rules of a predicted step (tuning_step_figures), applied
// to the step's own stretch measured from its start value; ISE and saturation besides.
void add_response(const std::vector<Period_record>& p, double T, Step_figures& s) {
    s.ise = 0.0;
    s.saturated = 0;
    std::vector<double> response;
    for (int n = s.first; n < s.end; ++n) {
        const double e = s.w - p[n].y;
        s.ise += e * e * T;
        s.saturated += p[n].limited ? 1 : 0;
        response.push_back(p[n].y - (s.w - s.size));
    }
    const Step_quality q = tuning_step_figures(response.data(), static_cast<int>(response.size()),
                                               s.size, T);
    s.iae = q.iae;
    s.overshoot_percent = s.rise_time = s.settling_time = NONE;
    if (s.size == 0.0) return; // no share of a step of size 0
    s.overshoot_percent = 100.0 * q.overshoot;
    if (q.settling >= 0.0) s.settling_time = q.settling;
    const int at10 = periods_to_reach(p, s, 0.1), at90 = periods_to_reach(p, s, 0.9);
    if (at10 >= 0 && at90 >= 0) s.rise_time = (at90 - at10) * T;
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
        add_response(periods, T, s);
        add_steady_state(periods, s);
        steps.push_back(s);
        n = static_cast<size_t>(s.end) - 1;
    }
    return steps;
}

/*
 * Gathers a finished run's warnings into one list ordered by time. Four passes each append their
 * own kind, from the device news, the per-period records and the program's tunings, and
 * lab_warnings sorts the whole at the end. Periods are turned into seconds by the control period
 * T, so period 250 at 10 ms stands at 2.5 s.
 */
#include "tools/lab_warnings.h"

#include <algorithm>

#include "engine/run_news.h"
#include "engine/tune_actions.h"

namespace {

// The message panel's words, without the panel's leading space.
std::string words(const std::string& panel_text) {
    return panel_text.empty() || panel_text[0] != ' ' ? panel_text : panel_text.substr(1);
}

void add_device_news(const Lab_result& result, std::vector<Lab_warning>& out) {
    for (const Timed_news& n : result.device_news)
        if (n.news.kind != IO_NEWS_RUNNING)
            out.push_back({n.time, words(device_news_words(n.news))});
}

void add_signal_news(const Lab_result& result, double T, std::vector<Lab_warning>& out) {
    int32_t last = SIGNAL_OK;
    for (size_t i = 0; i < result.periods.size(); ++i) {
        const Signal_news& news = result.periods[i].signal;
        // Only a change of kind is told, at the period where it sets in. Since SIGNAL_OK also
        // updates `last`, a condition that clears and returns is told twice.
        if (news.kind != last && news.kind != SIGNAL_OK)
            out.push_back({double(i) * T, words(signal_news_text(news))});
        last = news.kind;
    }
}

// A period that read 0 between two that read motion, with the motor driven: a pulse lost on the
// way (a late or dropped buffer), not a motor at rest.
void add_lost_pulses(const Lab_result& result, double T, std::vector<Lab_warning>& out) {
    const std::vector<Period_record>& p = result.periods;
    int count = 0;
    size_t first = 0;
    // The first and last periods lack a neighbour and are skipped. Written as i + 1 < size, the
    // bound also holds for an empty list, where size - 1 would wrap around.
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        // Only a single zero counts: speeds 5, 0, 5 make one lost pulse, 5, 0, 0, 5 none. All
        // finds share one warning, placed at the first.
        if (p[i].y != 0.0 || p[i].u == 0.0 || p[i - 1].y == 0.0 || p[i + 1].y == 0.0) continue;
        if (count++ == 0) first = i;
    }
    if (count > 0)
        out.push_back({double(first) * T, std::to_string(count) + " of " +
                                              std::to_string(p.size()) +
                                              " periods read no pulse while the motor turned"});
}

void add_refused_tunings(const Experiment& e, std::vector<Lab_warning>& out) {
    for (const Tune_record& t : e.program.tunes)
        if (!t.outcome.applied)
            out.push_back({t.time, std::string("tuning refused: ") + tune_refusal_text(t.outcome)});
}

} // namespace

std::vector<Lab_warning> lab_warnings(const Experiment& e, const Lab_result& result) {
    const double T = e.config.period_ms * 1e-3;
    std::vector<Lab_warning> out;
    add_device_news(result, out);
    add_signal_news(result, T, out);
    add_lost_pulses(result, T, out);
    add_refused_tunings(e, out);
    // Stable, so warnings with equal times keep the order of the passes above: devices, signal,
    // lost pulses, tunings.
    std::stable_sort(out.begin(), out.end(),
                     [](const Lab_warning& a, const Lab_warning& b) { return a.time < b.time; });
    return out;
}

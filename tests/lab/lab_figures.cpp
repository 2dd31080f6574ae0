// The figures of one experiment's run on the simulator, as the lab command's summary takes them
// (the steps', the disturbances' and the model's), one "KEY VALUE" line each, so that two builds
// of the engine (Linux and Windows) can be held against each other:
//   lab_figures EXPERIMENT.ini DIR                 prints them (rec.csv goes to DIR)
//   lab_figures EXPERIMENT.ini DIR --against FILE  compares them with FILE's, figure by figure
// Two figures agree within 1e-6 of the larger, or 1e-9 apart (figures that should be 0), or
// both not a number. Exit status: 0 all agree; 1 a difference, a figure missing on one side or
// no figures at all; 2 bad use or a run that did not end.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/sys_model.h"
#include "engine/step_figures.h"
#include "tools/lab_run.h"

namespace {

using Figures = std::vector<std::pair<std::string, double>>;

void add_step(Figures& f, size_t n, const Step_figures& s) {
    const std::string at = "step" + std::to_string(n) + ".";
    for (const auto& [key, value] :
         {std::pair<const char*, double>{"first", s.first}, {"end", s.end}, {"w", s.w},
          {"size", s.size}, {"iae", s.iae}, {"ise", s.ise},
          {"overshoot_percent", s.overshoot_percent}, {"rise_time", s.rise_time},
          {"settling_time", s.settling_time}, {"steady_state_error", s.steady_state_error},
          {"saturated", s.saturated}})
        f.emplace_back(at + key, value);
}

void add_disturbance(Figures& f, size_t n, const Disturbance_figures& d) {
    const std::string at = "disturbance" + std::to_string(n) + ".";
    for (const auto& [key, value] :
         {std::pair<const char*, double>{"first", d.first}, {"end", d.end}, {"w", d.w},
          {"load_before", d.load_before}, {"load", d.load},
          {"peak_deviation", d.peak_deviation}, {"peak", d.peak}, {"iae", d.iae},
          {"recovery_time", d.recovery_time}})
        f.emplace_back(at + key, value);
}

Figures run_figures(Experiment& e, const std::string& dir) {
    const std::atomic<bool> no_stop{false};
    const Lab_result result = lab_run(e, dir, no_stop);
    Figures f;
    if (result.open_result != 0 || result.interrupted || result.lost) return f;
    const double T = e.config.period_ms * 1e-3;
    f.emplace_back("periods", static_cast<double>(result.periods.size()));
    const std::vector<Step_figures> steps = step_figures(result.periods, T);
    for (size_t i = 0; i < steps.size(); i++)
        add_step(f, i, steps[i]);
    const std::vector<Disturbance_figures> found = disturbance_figures(result.periods, T);
    for (size_t i = 0; i < found.size(); i++)
        add_disturbance(f, i, found[i]);
    double model[6] = {}, critical[2] = {};
    arx_get_model(nullptr, model, critical, nullptr, nullptr);
    for (int i = 0; i < 6; i++)
        f.emplace_back("model" + std::to_string(i), model[i]);
    f.emplace_back("Kkrit", critical[0]);
    f.emplace_back("Tkrit", critical[1]);
    return f;
}

Figures read_figures(const std::string& path) {
    Figures f;
    std::ifstream in(path);
    std::string key, value;
    while (in >> key >> value)
        f.emplace_back(key, value.find("nan") != std::string::npos ? NAN : std::stod(value));
    return f;
}

bool agree(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    const double apart = std::fabs(a - b);
    return apart <= 1e-6 * std::max(std::fabs(a), std::fabs(b)) || apart <= 1e-9;
}

int compare(const Figures& mine, const Figures& theirs) {
    int differ = 0;
    double largest = 0.0;
    for (size_t i = 0; i < std::max(mine.size(), theirs.size()); i++) {
        if (i >= mine.size() || i >= theirs.size() || mine[i].first != theirs[i].first) {
            std::printf("figure %zu: %s here, %s there\n", i,
                        i < mine.size() ? mine[i].first.c_str() : "none",
                        i < theirs.size() ? theirs[i].first.c_str() : "none");
            return 1;
        }
        const double a = mine[i].second, b = theirs[i].second;
        if (std::isfinite(a) && std::isfinite(b) && a != b)
            largest = std::max(largest, std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)));
        if (!agree(a, b))
            differ++, std::printf("%s: %.17g here, %.17g there\n", mine[i].first.c_str(), a, b);
    }
    std::printf("%zu figures compared, %d differ, largest relative difference %.3g\n",
                mine.size(), differ, largest);
    return mine.empty() || differ > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool against = argc == 5 && std::string(argv[3]) == "--against";
    if (argc != 3 && !against) {
        std::fprintf(stderr, "usage: lab_figures EXPERIMENT.ini DIR [--against FILE]\n");
        return 2;
    }
    Experiment e;
    std::string error;
    if (!experiment_read(argv[1], {}, &e, &error) || !lab_choose_devices(e, &error)) {
        std::fprintf(stderr, "lab_figures: %s\n", error.c_str());
        return 2;
    }
    const Figures mine = run_figures(e, argv[2]);
    if (mine.empty()) {
        std::fprintf(stderr, "lab_figures: the run did not end\n");
        return 2;
    }
    if (against) return compare(mine, read_figures(argv[4]));
    for (const auto& [key, value] : mine)
        std::printf("%s %.17g\n", key.c_str(), value);
    return 0;
}

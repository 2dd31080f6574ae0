// A 120 s step experiment on the simulator at the defaults, as `vantor-lab run` does it: the
// file read, the run in virtual time (rec.csv written) and the summary built, without the
// process's start and the plot, which are measured apart; then the same under adaptive optimal
// tuning from the start. Counters: "cpu_s" CPU seconds of all threads per experiment, "plot_s"
// CPU seconds of painting and saving plot.png, "sim_per_cpu" simulated seconds per CPU second.
#include <time.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "tools/lab_report.h"

namespace {

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const char EXPERIMENT[] = "[ENGINE]\nduration = 120\n"
                          "[PROGRAM]\n0 setpoint 20\n40 setpoint 30\n80 setpoint 10\n";
const char ADAPTIVE[] = "[ENGINE]\nduration = 120\n"
                        "[PROGRAM]\n0 setpoint 20\n0 adaptive optimal\n"
                        "40 setpoint 30\n80 setpoint 10\n";

void BM_experiment_120s(benchmark::State& state, const char* experiment) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "vantor-lab-bench";
    std::filesystem::create_directories(dir);
    double cpu = 0.0, plot = 0.0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        Experiment e;
        std::string error;
        if (!experiment_parse(experiment, "bench", {}, &e, &error) ||
            !lab_choose_devices(e, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Lab_result result = lab_run(e, dir.string(), std::atomic<bool>{false});
        const QByteArray summary = QJsonDocument(lab_summary(e, result)).toJson();
        benchmark::DoNotOptimize(summary.data());
        const double ran = process_cpu_seconds();
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        lab_run_plot(e, result).save(&png, "PNG");
        plot += process_cpu_seconds() - ran;
        cpu += ran - start;
    }
    std::filesystem::remove_all(dir);
    const double runs = static_cast<double>(state.iterations());
    state.counters["cpu_s"] = cpu / runs;
    state.counters["plot_s"] = plot / runs;
    state.counters["sim_per_cpu"] = 120.0 * runs / cpu;
}
BENCHMARK_CAPTURE(BM_experiment_120s, steps, EXPERIMENT)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_experiment_120s, adaptive_optimal, ADAPTIVE)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One display refresh of the main window's plots as the window runs it: the wave view, the
// speed chart (three pushes, grid, three traces, legend) and the duty chart (push, grid,
// trace), every image 1920 x 400. Same-run baseline: filling the three images' pixels once,
// the least any full redraw costs. Budget: 2 ms per refresh ("budget" = share of it used).
#include <QFont>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <vector>

#include "plot/graph.h"
#include "plot/image_view.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 400;
constexpr int BUFFER_FRAMES = 3360; // 70 ms at 48 kHz, the designed setting
constexpr double BUDGET_SECONDS = 0.002;

// A quadrature encoder signal: two square waves a quarter period apart, +-100 around 128.
std::vector<uint8_t> encoder_wave() {
    std::vector<uint8_t> wave(2 * BUFFER_FRAMES);
    for (int f = 0; f < BUFFER_FRAMES; ++f)
        for (int c = 0; c < 2; ++c) {
            const int phase = (f + c * 10) % 40;
            wave[2 * f + c] = phase < 20 ? 228 : 28;
        }
    return wave;
}

struct MainWindowPlots {
    MainWindowPlots() {
        for (TImage* image : {&enc, &spd, &duty})
            image->resize(WIDTH, HEIGHT);
        legend_font.setPixelSize(11);
        legend_font.setBold(true);
        graph_chart_init(&speed_chart);
        graph_chart_init(&duty_chart);
        graph_chart_set_range(&speed_chart, 50, 0.0, 0);
        graph_chart_set_range(&duty_chart, 100, 0.0, 0);
        graph_wave_alloc(2 * BUFFER_FRAMES);
        const std::vector<uint8_t> wave = encoder_wave();
        graph_wave_store(wave.data(), BUFFER_FRAMES);
    }
    ~MainWindowPlots() {
        graph_chart_free(&speed_chart);
        graph_chart_free(&duty_chart);
        graph_wave_free();
    }

    void refresh(int scale_index, double t) {
        static const char* const names[] = {"y", "w", "ym"};
        if (graph_wave_draw(&enc, scale_index) != 0) return;
        const double y = 25 + 10 * std::sin(t);
        graph_chart_push(&spd, &speed_chart, y, 0);
        graph_chart_push(&spd, &speed_chart, 25, 1);
        graph_chart_push(&spd, &speed_chart, y + 0.5, 2);
        graph_chart_grid(&spd);
        graph_chart_trace(&spd, &speed_chart, 1, 0xEE3300);
        graph_chart_trace(&spd, &speed_chart, 2, 0x22AAEE);
        graph_chart_trace(&spd, &speed_chart, 0, 0x00EE00);
        graph_chart_legend(&spd, &speed_chart, &legend_font, 3, names);
        spd.update();
        graph_chart_push(&duty, &duty_chart, 50 + 40 * std::cos(t), 0);
        graph_chart_grid(&duty);
        graph_chart_trace(&duty, &duty_chart, 0, 0xEEEE00);
        duty.update();
    }

    TImage enc, spd, duty;
    Graph_chart speed_chart{}, duty_chart{};
    QFont legend_font{"Tahoma"};
};

// Runs `body` once per iteration; "budget": wall time per iteration over the 2 ms budget.
template <typename Body> void run_against_budget(benchmark::State& state, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.counters["budget"] =
        seconds.count() / static_cast<double>(state.iterations()) / BUDGET_SECONDS;
}

// Arg: the wave view's scale index (3 = "100 %", the default; 0 = "10 %").
void BM_refresh(benchmark::State& state) {
    MainWindowPlots plots;
    double t = 0;
    run_against_budget(state, [&] {
        plots.refresh(static_cast<int>(state.range(0)), t);
        t += 0.07;
    });
}
BENCHMARK(BM_refresh)->Arg(3)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_fill_baseline(benchmark::State& state) {
    std::vector<QImage> images(3, QImage(WIDTH, HEIGHT, QImage::Format_RGB32));
    uint32_t word = 0xFF000000u;
    run_against_budget(state, [&] {
        for (QImage& image : images) {
            image.fill(word);
            benchmark::DoNotOptimize(image.constBits());
        }
        word ^= 0x6000;
    });
}
BENCHMARK(BM_fill_baseline)->Unit(benchmark::kMicrosecond);

} // namespace

// One redraw of each auxiliary plot window at its design size with a learnt model: the
// critical poles, the model's poles and zeros, and the 10 s step response at 70 ms (142
// samples). Each redraw runs once per display refresh while its window is open, so the
// budget is the 70 ms refresh period ("budget" = share of it used).
#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>

#include "control/regulator.h"
#include "control/sys_model.h"
#include "forms/mpz_form.h"
#include "forms/ms_form.h"
#include "forms/pz_form.h"
#include "tests/model/arx_plant.h"

namespace {

constexpr int PERIOD_MS = 70;
constexpr double BUDGET_SECONDS = PERIOD_MS * 1e-3;

void learn_model() {
    arx_init();
    arx_setup(200, PERIOD_MS * 1e-3);
    arx_set_learning(50, 0.0);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.01, 5);
    arx_plant_teach(plant, 400);
}

template <class Form> void BM_Redraw(benchmark::State& state) {
    reg_init(PERIOD_MS);
    learn_model();
    Form form;
    form.show(); // the design size; the first layout and redraw happen here
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        form.Redraw();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.counters["budget"] =
        seconds.count() / static_cast<double>(state.iterations()) / BUDGET_SECONDS;
}
BENCHMARK(BM_Redraw<TPZForm>)->Name("critical_poles")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Redraw<TMPZForm>)->Name("model_poles_zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Redraw<TMSForm>)->Name("step_response")->Unit(benchmark::kMicrosecond);

} // namespace

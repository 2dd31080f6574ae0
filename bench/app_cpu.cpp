// CPU use of the running program: the main window on the motor simulator paced by the wall
// clock (designed settings: 48 kHz, 70 ms buffers, manual mode), measured as the process's
// user + system time over the wall time of a fixed window, i.e. the share of one core. The
// same window with the loop stopped gives the idle baseline of the shown window. Argument 1:
// the three auxiliary plot windows are open too, and every refresh redraws them.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "app/main_form.h"
#include "app/session.h"
#include "forms/aux_window.h"

namespace {

constexpr int MEASURE_MS = 30000;
constexpr int IDLE_MS = 5000;
constexpr int WARM_UP_MS = 2000;

// User + system seconds of the process (RUSAGE_SELF) or of the calling thread.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cpu_share {
    double process; // of one core
    double main;    // the main thread alone: windows and display refresh
};

void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Start/Stop, and the event loop until the session has opened or closed the devices.
void press_start_stop(TMForm& form) {
    form.BtnGoClick();
    const Session* session = form.findChild<Session*>();
    QEventLoop loop;
    QObject::connect(session, &Session::opened, &loop, &QEventLoop::quit);
    QObject::connect(session, &Session::closed, &loop, &QEventLoop::quit);
    if (session->busy()) loop.exec();
}

// Shares of one core used while the event loop ran for `ms`.
Cpu_share cpu_share_over(int ms) {
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double main_before = cpu_seconds(RUSAGE_THREAD);
    QElapsedTimer wall;
    wall.start();
    run_events_for(ms);
    const double seconds = wall.nsecsElapsed() * 1e-9;
    return {(cpu_seconds(RUSAGE_SELF) - process_before) / seconds,
            (cpu_seconds(RUSAGE_THREAD) - main_before) / seconds};
}

// Counts the queued notifications that reach the window, one per display refresh.
class CallCounter : public QObject {
  public:
    int calls = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++calls;
        return false;
    }
};

void select_simulator(QComboBox* list) {
    const int index = list->findText(QStringLiteral("Vantor motor simulator"));
    if (index >= 0) list->setCurrentIndex(index);
}

void BM_ProgramCpuOnSimulator(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        QDir::setCurrent(dir.path()); // no config.ini: the designed settings
        TMForm form;
        if (state.range(0) != 0) {
            for (const TMForm::PlotWindow& plot : form.PlotWindows)
                plot.window->show();
        }
        form.show();
        select_simulator(form.CBinDevs);
        select_simulator(form.CBoutDevs);
        if (form.CBinDevs->currentText() != QStringLiteral("Vantor motor simulator") ||
            form.CBsrate->currentIndex() != 6 || form.UDper->value() != 70) {
            state.SkipWithError("not on the simulator with the designed settings");
            return;
        }
        run_events_for(WARM_UP_MS); // the first layout and paint
        state.counters["idle_percent_of_one_core"] = 100.0 * cpu_share_over(IDLE_MS).process;

        press_start_stop(form);
        if (!running) {
            state.SkipWithError("the simulator did not open");
            return;
        }
        run_events_for(WARM_UP_MS);
        CallCounter counter;
        form.installEventFilter(&counter);
        const Cpu_share share = cpu_share_over(MEASURE_MS);
        form.removeEventFilter(&counter);
        press_start_stop(form);
        form.close();
        QDir::setCurrent(QDir::tempPath());

        state.counters["cpu_percent_of_one_core"] = 100.0 * share.process;
        state.counters["main_thread_percent"] = 100.0 * share.main;
        state.counters["goal_percent"] = 5.0;
        state.counters["refreshes_per_s"] = counter.calls * 1000.0 / MEASURE_MS;
    }
}
BENCHMARK(BM_ProgramCpuOnSimulator)
    ->ArgName("aux_windows_open")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

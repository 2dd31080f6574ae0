// The main window's loop on the motor simulator in virtual time, in step with the window: each
// control step's notification waits on the input thread until the window has handled it, so
// the simulator's timeline stands still meanwhile, and a step that meets the condition a test
// waits for is held until the test runs on. The plant, the window's refresh, the set-point
// generator (ticked here by simulated time; its wall-clock timer is kept from firing) and the
// test's own actions meet at the same control steps on any machine, idle or busy. Waits are
// in simulated seconds, with a wall-clock bound only against a hang.
//
// Use: make it after the window is shown and before Start; release() before Stop (a close that
// waits on a held step would be abandoned). One at a time; it is the caller's fixture state:
// the destructor puts the simulator back on the wall clock.
//
// Threads: the notification runs on the input-notification thread; everything else on the
// test's main thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/control_cycle.h"
#include "app/main_form.h"
#include "tests/app/press_go.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"

class SimLockstep {
  public:
    explicit SimLockstep(TMForm& form) : form_(form) {
        the() = this;
        sim_device_set_virtual_time(1);
        form_.TimerPulser->blockSignals(true);
        cycle_set_notify(notify);
    }

    // Stops a loop still running (a check that failed left it so), hands the steps already
    // posted to the window, and leaves the window without notifications.
    ~SimLockstep() {
        release();
        if (running) press_go(form_);
        QCoreApplication::processEvents();
        cycle_set_notify(nullptr);
        form_.TimerPulser->blockSignals(false);
        sim_device_set_virtual_time(0);
        the() = nullptr;
    }

    SimLockstep(const SimLockstep&) = delete;
    SimLockstep& operator=(const SimLockstep&) = delete;

    // Simulated seconds since Start: control steps times the period.
    double seconds() const { return steps_ * form_.UDper->value() / 1000.0; }

    // Runs the loop until `done` holds after a step (true; that step is held) or `limit`
    // simulated seconds pass (false). `done` is first asked at once.
    bool runUntil(const std::function<bool()>& done, double limit) {
        if (done()) return true;
        const double until = seconds() + limit;
        bool met = false;
        watch_ = [&] {
            met = done();
            return met || seconds() >= until;
        };
        finished_ = false;
        handOn();
        QTimer wake; // wakes the wait below to check the wall-clock bound
        wake.start(500);
        QElapsedTimer wall;
        wall.start();
        while (!finished_ && wall.elapsed() < WALL_LIMIT_MS)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        watch_ = nullptr;
        return met;
    }

    void runFor(double seconds) {
        runUntil([] { return false; }, seconds);
    }

    // Runs until `ok` has held `hold` simulated seconds in a row, within `limit`.
    bool holdsFor(const std::function<bool()>& ok, double hold, double limit) {
        double since = -1.0;
        return runUntil(
            [&] {
                since = !ok() ? -1.0 : since < 0.0 ? seconds() : since;
                return since >= 0.0 && seconds() - since >= hold;
            },
            limit);
    }

    // From now on the steps run free, as in the program.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_ = true;
        }
        handed_.notify_all();
    }

  private:
    static constexpr qint64 WALL_LIMIT_MS = 300000;

    static SimLockstep*& the() {
        static SimLockstep* instance = nullptr;
        return instance;
    }

    // Input-notification thread: hands the input's open and each control step to the window
    // and waits until it is handed on. Held at the open, the loop's first step waits for the
    // test too: what the test sets before its first wait is in force from that step on.
    static void notify(int32_t code) {
        SimLockstep* self = the();
        if (self == nullptr) return;
        TMForm* form = &self->form_;
        if (code != IO_IN_DATA && code != IO_IN_OPEN) {
            QMetaObject::invokeMethod(
                form, [form, code] { form->CycleNotified(code); }, Qt::QueuedConnection);
            return;
        }
        std::unique_lock<std::mutex> lock(self->mutex_);
        const uint64_t ticket = ++self->posted_;
        QMetaObject::invokeMethod(
            form, [self, code, ticket] { self->step(code, ticket); }, Qt::QueuedConnection);
        self->handed_.wait(lock,
                           [self, ticket] { return self->free_ || self->handed_on_ >= ticket; });
    }

    // Main thread: the window's refresh, for a control step the generator's tick, then the
    // test's watch. Outside runUntil every step is held: the loop moves only while a test waits.
    void step(int32_t code, uint64_t ticket) {
        form_.CycleNotified(code);
        if (code == IO_IN_DATA) {
            ++steps_;
            tickGenerator();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            processed_ = ticket;
        }
        if (!watch_ || watch_()) {
            finished_ = true;
            return;
        }
        handOn();
    }

    // Lets go what the window has handled.
    void handOn() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handed_on_ = processed_;
        }
        handed_.notify_all();
    }

    // The generator's timer, in simulated time: its first tick one interval after the step
    // that found it running (a mode chosen while another runs is not seen as a restart).
    void tickGenerator() {
        if (!form_.TimerPulser->isActive()) {
            next_tick_ms_ = -1;
            return;
        }
        const int64_t now_ms = steps_ * form_.UDper->value();
        if (next_tick_ms_ < 0) next_tick_ms_ = now_ms + form_.TimerPulser->interval();
        if (now_ms < next_tick_ms_) return;
        form_.TimerPulserTimer();
        next_tick_ms_ += form_.TimerPulser->interval();
    }

    TMForm& form_;
    int64_t steps_ = 0;
    int64_t next_tick_ms_ = -1;
    std::function<bool()> watch_;
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable handed_;
    uint64_t posted_ = 0;    // notifications that wait: the input's open, the control steps
    uint64_t processed_ = 0; // of those, handled by the window
    uint64_t handed_on_ = 0; // and let go
    bool free_ = false;
};

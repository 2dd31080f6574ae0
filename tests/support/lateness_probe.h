// How busy the computer is while a timed test waits: a thread of its own sleeps 10 ms at a
// time and keeps the worst lateness with which it woke. A real-time test whose figure missed
// its bound asks the probe whether every thread was as late; if so, the machine was too busy
// to judge and the test says so with this figure, else the miss is the program's.
// Made and read on the test's thread; the probe's thread ends with it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class Lateness_probe {
  public:
    static constexpr int64_t TOO_BUSY_MS = 500; // a stall this long can hide any timed bound

    Lateness_probe() : thread_([this] { watch(); }) {}
    ~Lateness_probe() {
        done_.store(true);
        thread_.join();
    }
    Lateness_probe(const Lateness_probe&) = delete;
    Lateness_probe& operator=(const Lateness_probe&) = delete;

    int64_t worst_ms() const { return worst_.load(); }
    bool too_busy() const { return worst_ms() >= TOO_BUSY_MS; }

  private:
    void watch() {
        using namespace std::chrono;
        while (!done_.load()) {
            const auto asleep = steady_clock::now();
            std::this_thread::sleep_for(milliseconds(10));
            const auto late = steady_clock::now() - asleep - milliseconds(10);
            const int64_t ms = duration_cast<milliseconds>(late).count();
            if (ms > worst_.load()) worst_.store(ms);
        }
    }

    std::atomic<bool> done_{false};
    std::atomic<int64_t> worst_{0};
    std::thread thread_;
};

// How busy the computer is while a timed test waits, two ways: a thread of its own sleeps
// 10 ms at a time and keeps the worst lateness with which it woke, and the kernel's CPU
// pressure (/proc/pressure/cpu, where there is one) gives the share of the time in which
// some task waited for a processor. A real-time test whose figure missed its bound asks the
// probe; if the machine was too busy to judge, the test skips with these figures, else the
// miss is the program's. Made and read on the test's thread; the probe's thread ends with it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

class Lateness_probe {
  public:
    static constexpr int64_t TOO_BUSY_MS = 500;    // a stall this long can hide any timed bound
    static constexpr double TOO_BUSY_PERCENT = 50; // tasks waited for a CPU this share of time

    Lateness_probe() : thread_([this] { watch(); }) {}
    ~Lateness_probe() {
        done_.store(true);
        thread_.join();
    }
    Lateness_probe(const Lateness_probe&) = delete;
    Lateness_probe& operator=(const Lateness_probe&) = delete;

    int64_t worst_ms() const { return worst_.load(); }
    // Per cent of the time since the probe began; negative without the kernel's figure.
    double cpu_wait_percent() const {
        const int64_t waited = cpu_waited_us();
        const auto lived = std::chrono::steady_clock::now() - began_;
        const double lived_us = std::chrono::duration<double, std::micro>(lived).count();
        if (waited < 0 || waited_at_start_ < 0 || lived_us <= 0) return -1;
        return 100.0 * static_cast<double>(waited - waited_at_start_) / lived_us;
    }
    bool too_busy() const {
        return worst_ms() >= TOO_BUSY_MS || cpu_wait_percent() >= TOO_BUSY_PERCENT;
    }
    std::string figures() const {
        std::ostringstream text;
        text << "threads woke up to " << worst_ms() << " ms late";
        const double percent = cpu_wait_percent();
        if (percent >= 0)
            text << ", tasks waited for a CPU " << static_cast<int>(percent) << " % of the time";
        return text.str();
    }

  private:
    // The kernel's total of "some" CPU pressure, in microseconds; -1 without it.
    static int64_t cpu_waited_us() {
        std::ifstream pressure("/proc/pressure/cpu");
        std::string word;
        while (pressure >> word)
            if (word.rfind("total=", 0) == 0) return std::stoll(word.substr(6));
        return -1;
    }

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

    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    const int64_t waited_at_start_ = cpu_waited_us();
    std::atomic<bool> done_{false};
    std::atomic<int64_t> worst_{0};
    std::thread thread_;
};

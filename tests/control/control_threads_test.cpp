// The units' shared fields under real concurrency: one thread plays the input or output side,
// the test's own thread plays the main window. Run under ThreadSanitizer in CI.
#include "control/encoder.h"
#include "control/latched_record.h"
#include "control/pwm.h"
#include "control/regulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

void wait_until(const std::atomic<int>& counter, int target) {
    while (counter.load() < target)
        std::this_thread::yield();
}

// While the input side steps, the main thread changes every parameter and keeps switching to
// manual with a new duty: the next full step must hold exactly that duty, even when the switch
// lands in the middle of an automatic step.
TEST(ControlThreads, RegulatorStepsWhileTheMainThreadSets) {
    reg_init(70);
    reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::atomic<int> bad_outputs{0};
    std::atomic<double> last_output{0.0};

    std::thread input([&] {
        for (int i = 0; !stop.load(); ++i) {
            double u = 0.0;
            reg_step(10.0 + (i % 37), &u);
            const double I = reg_get_state()->I.load();
            if (!std::isfinite(u) || u < -1.0 || u > 1.0 || !(std::fabs(I) <= 10.0)) ++bad_outputs;
            (void)reg_is_manual();
            (void)reg_is_bidirect();
            last_output.store(u);
            steps.fetch_add(1);
        }
    });

    int held_checks = 0, held_mismatches = 0;
    for (int i = 0; i < 3000; ++i) {
        reg_set_w(i % 60);
        if (i % 3 == 0)
            reg_set_params(0.01 + 0.001 * (i % 20), 0.3 + 0.01 * (i % 50), 0.02, 1.0 + i % 5,
                           (i % 4) * 0.25, 0.1);
        reg_set_pid(i % 7 == 0 ? 0.0 : 0.03, i % 7 == 0 ? 0.0 : 0.5, i % 7 == 0 ? 0.0 : 0.03);
        reg_set_bidirect(i % 2);
        double w = 0.0, T = 0.0;
        reg_get_w(&w);
        reg_get_period(&T);
        (void)reg_get_limit();
        if (i % 10 == 0) {
            const double duty = 0.05 + 0.01 * (i % 90);
            reg_set_manual(1, duty);
            const int seen = steps.load();
            wait_until(steps, seen + 2);
            ++held_checks;
            held_mismatches += last_output.load() != duty;
            reg_set_manual(0, 0.0);
        }
    }
    stop.store(true);
    input.join();
    EXPECT_GT(steps.load(), 0);
    EXPECT_EQ(held_checks, 300);
    EXPECT_EQ(held_mismatches, 0);
    EXPECT_EQ(bad_outputs.load(), 0);
}

// Writers that replace the law's constants as whole sets (k, Ti = 2k, Td = 3k, Tt = 4k), as the
// window, the program and the tuner do, while another thread reads the law as the control step
// does: every law read is one whole set.
struct Torn_case {
    const char* name;
    bool by_params; // a writer through reg_set_params
    bool by_retune; // a writer through reg_retune (the tuner's path)
};

void PrintTo(const Torn_case& c, std::ostream* out) {
    *out << c.name;
}

class TornReads : public testing::TestWithParam<Torn_case> {};

void write_sets(const std::atomic<bool>& stop, std::atomic<int>& writes, bool retune,
                double first_k) {
    for (int i = 0; !stop.load(); ++i) {
        const double k = first_k + 2 * (i % 1000);
        if (retune)
            reg_retune(10.0, k, 2 * k, 3 * k, 4 * k);
        else
            reg_set_params(k, 2 * k, 3 * k, 1.0, 1.0, 4 * k);
        writes.fetch_add(1);
    }
}

// The reader reads until it has seen the set change often enough, or for a few seconds when
// the machine is too busy to run the threads side by side.
TEST_P(TornReads, EveryLawReadIsOneWholeSet) {
    constexpr int ENOUGH_CHANGES = 20'000, FEWEST_CHANGES = 1'000;
    constexpr auto LONGEST = std::chrono::seconds(3);
    const Torn_case c = GetParam();
    reg_init(70);
    reg_set_params(1.0, 2.0, 3.0, 1.0, 1.0, 4.0);
    reg_set_w(20.0);
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::vector<std::thread> writers;
    if (c.by_params)
        writers.emplace_back(write_sets, std::cref(stop), std::ref(writes), false, 1.0);
    if (c.by_retune) writers.emplace_back(write_sets, std::cref(stop), std::ref(writes), true, 2.0);
    wait_until(writes, 1);
    int64_t reads = 0;
    int changes = 0, torn = 0;
    double last_k = 1.0;
    const auto start = std::chrono::steady_clock::now();
    while (changes < ENOUGH_CHANGES &&
           (reads % 4096 != 0 || std::chrono::steady_clock::now() - start < LONGEST)) {
        const Pid_law law = reg_get_law();
        torn += law.Ti != 2 * law.k || law.Td != 3 * law.k || law.Tt != 4 * law.k;
        changes += law.k != last_k;
        last_k = law.k;
        ++reads;
    }
    stop.store(true);
    for (std::thread& w : writers)
        w.join();
    std::printf("%s: %d torn of %lld reads, the set changed %d times in %d writes\n", c.name, torn,
                static_cast<long long>(reads), changes, writes.load());
    EXPECT_EQ(torn, 0);
    if (torn == 0 && changes < FEWEST_CHANGES)
        GTEST_SKIP() << "the threads hardly overlapped: the reader saw " << changes
                     << " changes in " << reads << " reads";
}

INSTANTIATE_TEST_SUITE_P(Writers, TornReads,
                         testing::Values(Torn_case{"Params", true, false},
                                         Torn_case{"Retune", false, true},
                                         Torn_case{"ParamsAndRetune", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two writers edit one record at once, each counting its own edits and the total, while a
// third thread reads it: no edit is lost, and every read sees the total of its two counts.
TEST(ControlThreads, LatchedRecordLosesNoEditAndShowsNoMix) {
    struct Counts {
        int64_t first, second, total;
    };
    constexpr int EDITS = 100'000;
    Latched_record<Counts> record;
    std::atomic<int> done{0};
    const auto writer = [&](bool first) {
        for (int i = 0; i < EDITS; ++i)
            record.edit([first](Counts& c) {
                (first ? c.first : c.second) += 1;
                c.total += 1;
            });
        done.fetch_add(1);
    };
    std::thread one(writer, true), two(writer, false);
    int64_t mixed = 0, reads = 0;
    while (done.load() < 2) {
        const Counts c = record.read();
        mixed += c.first + c.second != c.total;
        ++reads;
    }
    one.join();
    two.join();
    const Counts end = record.read();
    EXPECT_EQ(end.first, EDITS);
    EXPECT_EQ(end.second, EDITS);
    EXPECT_EQ(end.total, 2 * EDITS);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

// enc_set_ppr from the main thread while buffers are decoded: every speed read is a whole
// value of one of the two settings (100 Hz square wave, ppr 24 or 48).
TEST(ControlThreads, EncoderDecodesWhilePprChanges) {
    const int n = 3360;
    std::vector<uint8_t> buffer(2 * n);
    for (int f = 0; f < n; ++f) {
        buffer[2 * f] = f % 480 < 240 ? 228 : 28;
        buffer[2 * f + 1] = (f + 120) % 480 < 240 ? 228 : 28;
    }
    ASSERT_EQ(enc_init(2, 24, 16), 0);
    std::atomic<int> buffers{0};
    std::thread input([&] {
        for (int b = 0; b < 400; ++b) {
            enc_process(buffer.data(), n, 48000);
            buffers.fetch_add(1);
        }
    });
    const Enc_state* s = nullptr;
    ASSERT_EQ(enc_get_state(&s), 0);
    int odd_speeds = 0;
    for (int i = 0; buffers.load() < 400; ++i) {
        enc_set_ppr(i % 2 == 0 ? 24 : 48);
        const double speed = s->speed.load();
        const bool whole = speed == 0.0 || std::fabs(speed - 100.0 / 24) < 1e-9 ||
                           std::fabs(speed - 100.0 / 48) < 1e-9;
        odd_speeds += !whole;
    }
    input.join();
    EXPECT_EQ(odd_speeds, 0);
    EXPECT_NE(s->speed.load(), 0.0);
}

// Duty, frequency and inversion change while the output side refills: each refill is written
// with one pair of levels.
TEST(ControlThreads, PwmGeneratesWhileSettingsChange) {
    pwm_init();
    pwm_set_freq(480);
    pwm_set_duty(0.5);
    std::atomic<int> buffers{0};
    std::atomic<int> mixed{0};
    std::thread output([&] {
        std::vector<uint8_t> buffer(2 * 480);
        for (int b = 0; b < 2000; ++b) {
            pwm_generate(buffer.data(), 480, 48000);
            if (std::set<uint8_t>(buffer.begin(), buffer.end()).size() > 2) ++mixed;
            buffers.fetch_add(1);
        }
    });
    const int freqs[] = {10, 480, 5000, 10000};
    for (int i = 0; buffers.load() < 2000; ++i) {
        pwm_set_duty(0.05 + 0.001 * (i % 900));
        pwm_set_freq(freqs[i % 4]);
        pwm_set_invert(i % 3 == 0);
        double duty = 0.0;
        pwm_get_duty(&duty);
    }
    output.join();
    EXPECT_EQ(mixed.load(), 0);
}

} // namespace

// The control cycle on a desktop sound server: PortAudio reaches PulseAudio through ALSA's
// "pulse" device and PipeWire through its "pipewire" device, as on most Debian desktops; the
// Windows build under wine reaches PulseAudio through wine's driver, on MME and on WASAPI.
// scripts/test.sh starts private servers whose null sink's monitor feeds the source, so the
// PWM the engine plays comes back as its input. A server gives its first buffer a second or
// two after the start; the engine must wait for it, run 10 s without a loss, at the period's
// pace, and close within its bound. PipeWire's loop has short gaps of silence now and then:
// half the steps hearing the PWM is enough. On a machine too busy for the server (the probe
// of tests/support/lateness_probe.h) a missed claim is a skip with its figures. Each device skips
// when its host API does not list it (no server reachable, or no libasound2-plugins or
// PipeWire ALSA plugin; under wine, no PULSE_SERVER reachable by wine's PulseAudio driver).
//
// VANTOR_LOOP_SECONDS runs it longer, to measure a server's pace (scripts/measure_pipewire.sh):
// the printed line gives the step intervals, the steps later than 1.5 periods and those that
// did not hear the PWM.
#include "audio/wave_device.h"
#include "control/sys_model.h"
#include "engine/control_cycle.h"
#include "engine/loop_run.h"
#include "engine/recording.h"
#include "plot/graph.h"
#include "tests/audio/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PERIOD_MS = 70;
const int RUN_SECONDS =
    std::getenv("VANTOR_LOOP_SECONDS") ? std::atoi(std::getenv("VANTOR_LOOP_SECONDS")) : 10;

// After every control step (input thread): when it ran and how far the input strays from
// silence, which tells that the played PWM came back. Sized before the engine opens.
struct Steps {
    std::vector<Clock::time_point> at;
    std::vector<int> loudest;
};

Steps steps;

void note_step(int64_t step, const uint8_t* input, int32_t frames, void*) {
    if (step >= static_cast<int64_t>(steps.at.size())) return;
    steps.at[static_cast<size_t>(step)] = Clock::now();
    int loudest = 0;
    for (int32_t i = 0; input && i < 2 * frames; i++)
        loudest = std::max(loudest, std::abs(input[i] - 128));
    steps.loudest[static_cast<size_t>(step)] = loudest;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A server's device as PortAudio lists it: the server's default sink and source.
struct Desktop_device {
    const char* host_api;
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const Desktop_device& d) {
    return out << d.host_api << " \"" << d.name << "\"";
}

class Loop_on_desktop_server : public ::testing::TestWithParam<Desktop_device> {
  protected:
    int in = -1;
    int out = -1;

    void SetUp() override {
        in = host_device(0, GetParam().host_api, GetParam().name);
        out = host_device(1, GetParam().host_api, GetParam().name);
        if (in < 0 || out < 0)
            GTEST_SKIP() << GetParam().host_api << " lists no \"" << GetParam().name
                         << "\" device: no server reachable (scripts/test.sh starts them) or no "
                            "driver or plugin for it";
        cycle_set_notify(nullptr);
        rec_state.store(REC_IDLE);
        const size_t room = static_cast<size_t>(2 * RUN_SECONDS * 1000 / PERIOD_MS + 64);
        steps = Steps{std::vector<Clock::time_point>(room), std::vector<int>(room)};
    }

    void TearDown() override {
        engine_close();
        graph_wave_free();
        arx_free();
    }
};

TEST_P(Loop_on_desktop_server, runs_ten_seconds_without_a_loss_and_closes_within_the_bound) {
    Engine_config settings;
    settings.in_device = in;
    settings.out_device = out;
    settings.period_ms = PERIOD_MS;
    settings.regulator.manual = 1;
    settings.regulator.manual_duty = 0.5;
    settings.hooks.after = note_step;
    engine_init();
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(engine_open(settings), 0);
    ASSERT_TRUE(wait_until([] { return engine_steps() > 0; }, IO_START_ALLOWANCE_MS / 1000))
        << "no first buffer within the start allowance";
    const Clock::time_point first = steps.at[0];
    Lateness_probe machine;
    std::this_thread::sleep_for(std::chrono::seconds(RUN_SECONDS));
    char lost[32];
    EXPECT_EQ(io_get_lost_device(lost), 2) << "lost: " << lost;
    const int64_t ran = std::min<int64_t>(engine_steps(), steps.at.size());

    // What a server's real-time loop claims; on a machine too busy for the server, each miss
    // is a figure of the skip instead of a failure.
    std::vector<std::string> misses;
    const auto claim = [&misses](bool held, const std::string& miss) {
        if (!held) misses.push_back(miss);
    };
    // 10 s at the pace of its periods: nothing to tell about it
    Io_news news{};
    io_get_news(&news);
    claim(news.kind != IO_NEWS_RATE,
          std::string(news.name) + " delivers " + std::to_string(news.figure) + " % of periods");
    const Clock::time_point closing = Clock::now();
    engine_close();
    const double close_ms = ms_between(closing, Clock::now());
    const double close_bound = 4 * PERIOD_MS + 100 + 2 * PERIOD_MS + 100 + IO_DEVICE_CALL_MS + 300;
    claim(close_ms <= close_bound, "closed in " + std::to_string(close_ms) + " ms");

    // Steps come at the period's pace (allowing for a loaded machine), and the PWM came back.
    claim(ran >= RUN_SECONDS * 1000 / PERIOD_MS * 8 / 10,
          std::to_string(ran) + " steps in " + std::to_string(RUN_SECONDS) + " s");
    double widest = 0.0;
    double sum = 0.0;
    double sum2 = 0.0;
    int64_t overdue = 0;
    for (int64_t i = 1; i < ran; i++) {
        const double gap =
            ms_between(steps.at[static_cast<size_t>(i - 1)], steps.at[static_cast<size_t>(i)]);
        widest = std::max(widest, std::fabs(gap - PERIOD_MS));
        if (gap > 1.5 * PERIOD_MS) overdue++;
        sum += gap;
        sum2 += gap * gap;
    }
    const double mean = sum / static_cast<double>(ran - 1);
    const double deviation =
        std::sqrt(std::max(0.0, sum2 / static_cast<double>(ran - 1) - mean * mean));
    const int64_t loud = std::count_if(steps.loudest.begin(), steps.loudest.begin() + ran,
                                       [](int loudest) { return loudest > 40; });
    std::printf("%s: first buffer after %.0f ms; %lld steps in %d s, interval %.1f ms mean, "
                "%.1f ms standard deviation, %.1f ms widest from the period, %lld over 1.5 "
                "periods; %lld steps heard the PWM, %lld did not; closed in %.0f ms\n",
                testing::PrintToString(GetParam()).c_str(), ms_between(started, first), static_cast<long long>(ran), RUN_SECONDS,
                mean, deviation, widest, static_cast<long long>(overdue),
                static_cast<long long>(loud), static_cast<long long>(ran - loud), close_ms);
    claim(loud >= ran / 2, std::to_string(ran - loud) + " of " + std::to_string(ran) +
                               " steps did not hear the played PWM");
    std::string figures;
    for (const std::string& miss : misses)
        figures += miss + "; ";
    if (!misses.empty() && machine.too_busy())
        GTEST_SKIP() << "too busy to judge: " << figures << machine.figures();
    for (const std::string& miss : misses)
        ADD_FAILURE() << miss << " (" << machine.figures() << ")";
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Servers, Loop_on_desktop_server,
                         ::testing::Values(Desktop_device{"MME", "PulseAudio"},
                                           Desktop_device{"Windows WASAPI", "PulseAudio"}));
#else
INSTANTIATE_TEST_SUITE_P(Servers, Loop_on_desktop_server,
                         ::testing::Values(Desktop_device{"ALSA", "pulse"},
                                           Desktop_device{"ALSA", "pipewire"}));
#endif

} // namespace

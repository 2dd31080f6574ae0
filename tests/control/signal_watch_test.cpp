// What the message panel is told about the encoder signal, from synthetic line inputs decoded
// buffer by buffer (48 kHz, 50 ms periods).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "control/encoder.h"
#include "control/signal_watch.h"

namespace {

// Feeds synthetic two-track square waves through the decoder and the signal watch, then checks the
// condition reported, whether the signal counts as readable, and the message text. Line makes one
// buffer at a time, run decodes it and steps the watch by the same period, and the news is read
// after the last buffer. Decoder and watch keep their state outside the tests, so the fixture
// resets both, while successive runs within a test build on each other.
constexpr int rate = 48000;
constexpr int frames = 2400;
constexpr double period_s = double(frames) / rate;

struct Input {
    double swing_left, swing_right; // steps around 128
    double noise;                   // uniform, +-noise steps
    double pulse_hz;                // 0: the tracks stand
};

class Line {
  public:
    explicit Line(Input in) : in_(in) {}

    std::vector<uint8_t> next() {
        std::vector<uint8_t> b(2 * frames);
        std::uniform_real_distribution<double> noise(-in_.noise, in_.noise);
        // n_ runs on across calls, so the wave has no jump at a buffer boundary. At 200 Hz a cycle
        // takes 240 frames and a buffer holds ten.
        for (int f = 0; f < frames; ++f, ++n_) {
            const double cycles = in_.pulse_hz * double(n_) / rate;
            const double swing[2] = {in_.swing_left, in_.swing_right};
            for (int c = 0; c < 2; ++c) {
                const double phase = cycles + 0.25 * c; // right leads: forward
                const double track = phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
                const double v = std::round(128.0 + swing[c] * track + noise(rng_));
                b[2 * f + c] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
        return b;
    }

  private:
    Input in_;
    int64_t n_ = 0;
    // The fixed seed gives every Line the same noise sequence, which keeps the outcomes
    // repeatable.
    std::mt19937 rng_{7};
};

// Runs `seconds` of the input at `drive` and returns what the watch tells at the end.
Signal_news run(Line& line, double drive, double seconds) {
    for (double t = 0; t < seconds; t += period_s) {
        const std::vector<uint8_t> b = line.next();
        // The watch is handed no samples, only the drive and the elapsed time, so the buffer has
        // to be decoded before the step that judges it.
        enc_process(b.data(), frames, rate);
        signal_watch_step(drive, period_s);
    }
    return signal_watch_news();
}

class SignalWatch : public testing::Test {
  protected:
    void SetUp() override {
        enc_init(2, 24, 16);
        signal_watch_reset();
    }
};

struct Watch_case {
    const char* name;
    Input input;
    double drive;
    Signal_kind told;
};

class SignalWatchCases : public SignalWatch, public testing::WithParamInterface<Watch_case> {};

TEST_P(SignalWatchCases, TellsTheCondition) {
    const Watch_case& c = GetParam();
    Line line(c.input);
    // Five seconds outlast the slowest verdict: a dead signal needs 2 s of drive without an edge
    // and then 2 s held.
    const Signal_news news = run(line, c.drive, 5.0);
    EXPECT_EQ(news.kind, c.told) << signal_news_text(news);
    EXPECT_EQ(signal_watch_readable(), c.told != SIGNAL_NONE) << "the model learns";
}

// The faintest cases differ in whether noise closes the gap between levels. Swing 2 with noise 1
// gives 125 to 127 against 129 to 131, still apart; swing 1 gives 126 to 128 against 128 to 130,
// which meet at 128. The dead line appears twice because a drive of 0.05 must not raise the alarm
// that 0.5 does.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SignalWatchCases,
    testing::Values(Watch_case{"clean", {100, 100, 1, 200}, 0.5, SIGNAL_OK},
                    Watch_case{"standing_undriven", {100, 100, 1, 0}, 0.0, SIGNAL_OK},
                    Watch_case{"weak_but_readable", {12, 12, 1, 200}, 0.5, SIGNAL_OK},
                    Watch_case{"weak", {2, 2, 0, 200}, 0.5, SIGNAL_WEAK},
                    Watch_case{"noisy", {30, 30, 12, 200}, 0.5, SIGNAL_NOISY},
                    Watch_case{"right_dead", {100, 0, 1, 200}, 0.5, SIGNAL_NO_RIGHT},
                    Watch_case{"dead_driven", {0, 0, 1, 0}, 0.5, SIGNAL_NONE},
                    Watch_case{"weak_noisy", {2, 2, 1, 200}, 0.5, SIGNAL_WEAK},
                    Watch_case{"too_weak_to_read", {1, 1, 1, 200}, 0.5, SIGNAL_NONE},
                    Watch_case{"dead_undriven", {0, 0, 1, 0}, 0.05, SIGNAL_OK}),
    [](const testing::TestParamInfo<Watch_case>& info) { return std::string(info.param.name); });

// Told only once the condition has held for two seconds, and cleared only once it has been
// gone as long.
TEST_F(SignalWatch, TellsAfterTwoSecondsAndClearsAfterTwoMore) {
    Line dead({0, 0, 1, 0});
    EXPECT_EQ(run(dead, 0.5, 3.5).kind, SIGNAL_OK); // 2 s driven without an edge, then 2 s held
    // This brings the total to 4.1 s, just past the 4 s needed.
    EXPECT_EQ(run(dead, 0.5, 0.6).kind, SIGNAL_NONE);
    // Only the input changes here; the watch still holds its verdict. After 1.5 s of good signal
    // it must stand, and after 2.5 s in total it must be gone.
    Line alive({100, 100, 1, 200});
    EXPECT_EQ(run(alive, 0.5, 1.5).kind, SIGNAL_NONE);
    EXPECT_EQ(run(alive, 0.5, 1.0).kind, SIGNAL_OK);
}

TEST(SignalNewsText, SaysTheFigures) {
    EXPECT_EQ(signal_news_text({SIGNAL_OK, 50, 1}), "");
    EXPECT_EQ(signal_news_text({SIGNAL_NONE, 0, 1}), " No encoder signal");
    EXPECT_EQ(signal_news_text({SIGNAL_NO_RIGHT, 90, 1}),
              " No encoder signal on the right channel: direction unknown");
    // The swing is cut to whole steps, so 2.7 reads 2 and not 3, whereas the noise figure below
    // keeps one decimal.
    EXPECT_EQ(signal_news_text({SIGNAL_WEAK, 2.7, 0.3}), " Encoder signal weak: swing 2 steps");
    EXPECT_EQ(signal_news_text({SIGNAL_NOISY, 30, 12.04}),
              " Encoder signal noisy: noise 12.0 steps on a swing of 30");
}

} // namespace

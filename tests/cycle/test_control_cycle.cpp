#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/control_cycle.h"
#include "engine/recording.h"
#include "audio/vantor_inout.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/adaptive_tuner.h"
#include "control/arx_tuning.h"
#include "control/retune_log.h"
#include "control/sys_model.h"
#include "plot/graph.h"
#include "tests/cycle/cycle_files.h"

namespace {

constexpr int RATE = 48000;
constexpr int FRAMES = 3360; // 70 ms
constexpr double DUTY_STEP = 1.0 / 8192.0;

std::vector<int32_t> notified;
void record_notification(int32_t code) {
    notified.push_back(code);
}

// Two square tracks, the right one leading by a quarter period: the encoder's forward turn.
std::vector<uint8_t> quadrature(double pulse_hz, int frames) {
    std::vector<uint8_t> buffer(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * pulse_hz * i / RATE;
        buffer[2 * i] = std::sin(phase) >= 0 ? 228 : 28;
        buffer[2 * i + 1] = std::cos(phase) >= 0 ? 228 : 28;
    }
    return buffer;
}

std::vector<uint8_t> silence(int frames) {
    return std::vector<uint8_t>(2 * frames, 128);
}

class Cycle : public testing::Test {
  protected:
    void SetUp() override {
        dir = test_case_dir();
        notified.clear();
        cycle_set_notify(record_notification);
        enc_init(2, 24, 16);
        pwm_init();
        reg_init(70);
        reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
        arx_free();
        arx_init();
        arx_adaptive(0);
        rec_close();
        rec_state.store(REC_IDLE);
        rec_set_path(dir.string());
    }
    void TearDown() override {
        rec_close();
        cycle_set_notify(nullptr);
        arx_adaptive(0);
        arx_free();
    }

    // Presses REC, runs `steps` control steps on `buffer` and returns the recorded data lines.
    std::vector<std::string> run_recorded(std::vector<uint8_t>& buffer, int steps) {
        rec_button(1);
        for (int i = 0; i < steps; ++i)
            on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
        EXPECT_TRUE(rec_sync(10000));
        std::vector<std::string> lines = read_lines(dir / "rec.csv");
        lines.erase(lines.begin(), lines.begin() + std::min<size_t>(2, lines.size()));
        return lines;
    }

    std::filesystem::path dir;
};

double duty_in_force() {
    double duty = -1.0;
    pwm_get_duty(&duty);
    return duty;
}

// How the regulator's output reaches the PWM and the recording. With y = 0 (silence), a
// derivative time near 0 and a fresh integral the automatic output is k * w, clamped.
struct Mapping_case {
    int manual;
    double manual_duty;
    int bidirect;
    double w;
    double duty;        // handed to the PWM
    const char* record; // u as recorded (and fed to the model)
};

class Cycle_mapping : public Cycle, public testing::WithParamInterface<Mapping_case> {};

TEST_P(Cycle_mapping, OutputBecomesDutyAndRecordedU) {
    const Mapping_case& c = GetParam();
    reg_set_params(1.0, 1.0, 1e-9, 1.0, 1.0, 1.0);
    reg_set_bidirect(c.bidirect);
    reg_set_manual(c.manual, c.manual_duty);
    reg_set_w(c.w);
    std::vector<uint8_t> buffer = silence(FRAMES);
    const std::vector<std::string> lines = run_recorded(buffer, 1);

    EXPECT_NEAR(duty_in_force(), c.duty, 1.5 * DUTY_STEP);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(csv_field(lines[0], 1), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Cycle_mapping,
    testing::Values(
        // manual: the held duty itself, with or without the bidirectional flag
        Mapping_case{1, 0.3, 1, 0.0, 0.3, "0.300000"},
        Mapping_case{1, 0.8, 1, -5.0, 0.8, "0.800000"},
        Mapping_case{1, 0.3, 0, 0.0, 0.3, "0.300000"},
        // automatic bidirectional: -1, 0, 1 (and 0.4) become duty 0, 0.5, 1 (0.7); halved u
        Mapping_case{0, 0.0, 1, -5.0, 0.0, "-0.500000"},
        Mapping_case{0, 0.0, 1, 0.0, 0.5, "0.000000"},
        Mapping_case{0, 0.0, 1, 5.0, 1.0, "0.500000"},
        Mapping_case{0, 0.0, 1, 0.4, 0.7, "0.200000"},
        // automatic one-directional: the output is the duty
        Mapping_case{0, 0.0, 0, 0.4, 0.4, "0.400000"},
        Mapping_case{0, 0.0, 0, -5.0, 0.0, "0.000000"}));

TEST_F(Cycle, RecordsMeasuredSpeedSetPointAndTime) {
    reg_set_w(12.5);
    std::vector<uint8_t> buffer = quadrature(240.0, FRAMES); // 240 Hz / 24 lines = 10 rev/s
    const std::vector<std::string> lines = run_recorded(buffer, 3);
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    ASSERT_NE(enc, nullptr);
    EXPECT_NEAR(enc->speed.load(), 10.0, 0.5); // a signal is there; its accuracy is the encoder's

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(csv_field(lines[0], 0), "0.000000");
    EXPECT_EQ(csv_field(lines[2], 0), "0.140000");
    EXPECT_EQ(csv_field(lines[2], 2), "12.500000");
    EXPECT_NEAR(std::stod(csv_field(lines[2], 3)), enc->speed.load(), 1e-6);
}

TEST_F(Cycle, OnlyFilledBuffersRunAStepButEveryCallNotifies) {
    reg_set_manual(1, 0.3);
    std::vector<uint8_t> buffer = silence(FRAMES);
    on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    const double duty = duty_in_force();
    reg_set_manual(1, 0.9);
    rec_button(1);

    on_input_buffer(IO_IN_OPEN, nullptr, 0, RATE);
    on_input_buffer(IO_IN_CLOSE, nullptr, 0, RATE);
    // Bad arguments: a filled-buffer code without samples is no control period.
    on_input_buffer(IO_IN_DATA, nullptr, FRAMES, RATE);
    on_input_buffer(IO_IN_DATA, buffer.data(), 0, RATE);
    on_input_buffer(12345, buffer.data(), FRAMES, RATE);

    EXPECT_EQ(duty_in_force(), duty);
    EXPECT_EQ(rec_state.load(), REC_START_REQUEST);
    EXPECT_TRUE(rec_sync(10000));
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.csv"));
    EXPECT_EQ(notified, (std::vector<int32_t>{IO_IN_DATA, IO_IN_OPEN, IO_IN_CLOSE, IO_IN_DATA,
                                              IO_IN_DATA, 12345}));

    on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    EXPECT_NEAR(duty_in_force(), 0.9, DUTY_STEP);
    EXPECT_TRUE(rec_sync(10000));
    EXPECT_TRUE(std::filesystem::exists(dir / "rec.csv"));
}

TEST_F(Cycle, HandsTheBufferToTheWaveView) {
    ASSERT_EQ(graph_wave_alloc(2 * FRAMES), 0);
    std::vector<uint8_t> buffer = quadrature(300.0, FRAMES);
    on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    const uint8_t* copy = nullptr;
    int32_t frames = 0;
    ASSERT_EQ(graph_wave_claim(&copy, &frames), 0);
    EXPECT_EQ(frames, FRAMES);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 2 * FRAMES), buffer);
    graph_wave_release();
    graph_wave_free();
}

TEST_F(Cycle, NoNotifyFunctionMeansNobodyIsTold) {
    cycle_set_notify(nullptr);
    std::vector<uint8_t> buffer = silence(FRAMES);
    on_input_buffer(IO_IN_OPEN, nullptr, 0, RATE);
    on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    EXPECT_TRUE(notified.empty());
}

// A pattern no PWM wave has: both channels differ and the values run through many levels.
std::vector<uint8_t> sentinel(int frames) {
    std::vector<uint8_t> buffer(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(i * 37 + 11);
    return buffer;
}

TEST_F(Cycle, OutputCodesOtherThanPlayedWriteNothing) {
    pwm_set_duty(0.5);
    const int32_t codes[] = {IO_OUT_OPEN, IO_OUT_CLOSE, IO_IN_OPEN, IO_IN_CLOSE, IO_IN_DATA, 0, -1};
    for (int32_t code : codes) {
        std::vector<uint8_t> buffer = sentinel(FRAMES / 2);
        on_output_buffer(code, buffer.data(), FRAMES / 2, RATE);
        EXPECT_EQ(buffer, sentinel(FRAMES / 2)) << "code " << code;
    }
    std::vector<uint8_t> buffer = sentinel(FRAMES / 2);
    on_output_buffer(IO_OUT_DONE, buffer.data(), FRAMES / 2, RATE);
    int both_channels_equal = 0;
    for (int i = 0; i < FRAMES / 2; ++i)
        both_channels_equal += buffer[2 * i] == buffer[2 * i + 1];
    EXPECT_EQ(both_channels_equal, FRAMES / 2);
    EXPECT_TRUE(notified.empty());
    // Bad argument: a played buffer without memory is left alone, no crash.
    on_output_buffer(IO_OUT_DONE, nullptr, FRAMES / 2, RATE);
}

// The model keeps its last prediction while disabled; so does the recording.
TEST_F(Cycle, DisabledModelKeepsTheLastPredictionInTheRecording) {
    arx_setup(50, 0.07);
    arx_enable(1);
    reg_set_w(20.0);
    std::vector<uint8_t> buffer = quadrature(240.0, FRAMES);
    rec_button(1);
    for (int i = 0; i < 6; ++i)
        on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    arx_enable(0);
    for (int i = 0; i < 2; ++i)
        on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    EXPECT_TRUE(rec_sync(10000));
    const std::vector<std::string> lines = read_lines(dir / "rec.csv");
    ASSERT_EQ(lines.size(), 10u);
    const std::string last_enabled = csv_field(lines[7], 4);
    EXPECT_NE(std::stod(last_enabled), 0.0);
    EXPECT_EQ(csv_field(lines[8], 4), last_enabled);
    EXPECT_EQ(csv_field(lines[9], 4), last_enabled);
    double model_pred = 0.0;
    arx_get_model(&model_pred, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(std::stod(last_enabled), model_pred, 1e-6);
}

// Two steps of the loop after a prelude whose speed alternates between 2.5 and 10 rev/s every
// 7 periods (the drive moves, so the tuner's window carries information), ending at 5 rev/s;
// `between` runs after the first. Returns the two recorded outputs.
template <typename Between> std::vector<std::string> two_steps(int adaptive, Between between) {
    enc_init(2, 24, 16);
    pwm_init();
    reg_init(70);
    reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
    reg_set_w(6.25); // the prelude's mean speed: the output stays off its limits
    arx_free();
    arx_init();
    arx_adaptive(ARX_ADAPTIVE_OFF); // the model learns first
    arx_set_zn(0.1, 2.0, 0.0); // a gentle rule: its constants keep the guard's bounds
    arx_setup(50, 0.07);
    arx_enable(1);
    tuner_start(true);
    const std::vector<uint8_t> slow = quadrature(60.0, FRAMES), fast = quadrature(240.0, FRAMES);
    std::vector<uint8_t> buffer = quadrature(120.0, FRAMES);
    for (int i = 0; i < 84; ++i) {
        std::vector<uint8_t> prelude = (i / 7) % 2 == 0 ? slow : fast;
        on_input_buffer(IO_IN_DATA, prelude.data(), FRAMES, RATE);
    }
    for (int i = 0; i < 2; ++i) // the speed of the last two steps
        on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    arx_adaptive(adaptive);
    rec_state.store(REC_START_REQUEST);
    on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    between();
    on_input_buffer(IO_IN_DATA, buffer.data(), FRAMES, RATE);
    tuner_stop();
    std::vector<std::string> u;
    EXPECT_TRUE(rec_sync(10000));
    for (const std::string& line : read_lines(rec_get_path()))
        u.push_back(csv_field(line, 1));
    return u;
}

// The rule's constants, once the tuner's guard lets them pass, act from the next step on and
// take over without a bump, as a retune by hand between the two steps does.
TEST_F(Cycle, AdaptiveConstantsAreUsedFromTheNextStepOn) {
    retune_log_clear();
    const std::vector<std::string> adaptive = two_steps(ARX_ADAPTIVE_RULE, [] {});
    ASSERT_EQ(retune_log_count(), 1);
    Retune_event applied{};
    ASSERT_TRUE(retune_log_read(0, &applied));
    ASSERT_EQ(applied.outcome, RETUNE_APPLIED);
    const std::vector<std::string> by_hand = two_steps(ARX_ADAPTIVE_OFF, [] {
        double k = 0, Ti = 0, Td = 0;
        arx_zn_tune(&k, &Ti, &Td);
        EXPECT_GT(k, 0.0);
        const Enc_state* enc = nullptr;
        enc_get_state(&enc);
        reg_retune(enc->speed.load(), k, Ti, Td, reg_get_law().Tt);
    });
    const std::vector<std::string> untuned = two_steps(ARX_ADAPTIVE_OFF, [] {});

    ASSERT_EQ(adaptive.size(), 4u);
    ASSERT_EQ(by_hand.size(), 4u);
    ASSERT_EQ(untuned.size(), 4u);
    EXPECT_EQ(adaptive[2], untuned[2]); // the first step ran on the old constants
    EXPECT_EQ(adaptive[3], by_hand[3]); // the second on the tuned ones
    EXPECT_NE(adaptive[3], untuned[3]);
    retune_log_clear();
}

} // namespace

// The engine as its users meet it: a run that ends at its time bound when the device stops
// delivering (on an injected clock, so the bound does not depend on the machine's pace), the
// typed results of an open with the words the user reads for each, and the device lists.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "audio/sim_device.h"
#include "engine/control_cycle.h"
#include "engine/engine.h"
#include "engine/loop_run.h"
#include "engine/recording.h"

namespace {

// Moves 100 ms on every reading: the run sees its bound after a known number of looks,
// however fast the machine is.
int64_t fake_ms = 0;
int64_t fake_clock() {
    return fake_ms += 100;
}

// The device stops delivering after this many steps: its timeline stands still.
constexpr int64_t STALL_AFTER = 3;
void stall_after_third_step(int64_t step, const uint8_t*, int32_t, void*) {
    if (step + 1 == STALL_AFTER) sim_device_set_stalled(1);
}

class Engine : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        engine_set_clock(nullptr);
        fake_ms = 0;
        sim_device_set_stalled(0);
        cycle_set_notify(nullptr);
        rec_close();
    }
};

TEST_F(Engine, a_run_ends_at_its_time_bound_when_the_device_stops_delivering) {
    engine_set_clock(fake_clock);
    Engine_hooks hooks;
    hooks.after = stall_after_third_step;
    const int64_t bound_ms = 2000;
    EXPECT_EQ(loop_run(Engine_config{}, 1000, hooks, bound_ms), ENGINE_OPENED);
    EXPECT_EQ(engine_steps(), STALL_AFTER);
    EXPECT_FALSE(engine_lost()); // ended by the bound, long before the loss watch would tell
    // One reading sets the bound at 100 + 2000; the loop looks until it reads 2100 or more.
    EXPECT_EQ(fake_ms, 100 + bound_ms);
}

TEST_F(Engine, a_run_on_a_delivering_device_ends_at_its_steps_within_its_bound) {
    engine_set_clock(fake_clock);
    EXPECT_EQ(loop_run(Engine_config{}, 20, {}, 1000000), ENGINE_OPENED);
    EXPECT_EQ(engine_steps(), 20);
    EXPECT_LT(fake_ms, 100 + 1000000);
}

TEST_F(Engine, an_open_tells_its_result_by_type) {
    struct Case {
        int in_device;
        int rate;
        Engine_open result;
    };
    const Case cases[] = {
        {ENGINE_SIMULATOR, 7999, ENGINE_BAD_SETTING},
        {ENGINE_SIMULATOR, 192001, ENGINE_BAD_SETTING},
        {-1, 48000, ENGINE_INPUT_REFUSED},
        {ENGINE_SIMULATOR, 48000, ENGINE_OPENED},
    };
    for (const Case& c : cases) {
        Engine_config config;
        config.in_device = c.in_device;
        config.rate = c.rate;
        config.virtual_time = true;
        engine_init();
        EXPECT_EQ(engine_open(config), c.result) << c.in_device << " at " << c.rate << " Hz";
        engine_close();
    }
}

TEST(Engine_open_text, every_result_has_words_of_its_own) {
    const Engine_open_request request{48000, 70, 20, "In card", "Out card"};
    std::set<std::string> seen;
    for (int value = 0; value < ENGINE_OPEN_RESULTS; ++value) {
        const std::string text = engine_open_text(static_cast<Engine_open>(value), request);
        EXPECT_GT(text.size(), 1u) << value;
        EXPECT_EQ(text[0], ' ') << value; // the message panel's texts start with a blank
        EXPECT_TRUE(seen.insert(text).second) << value << ": \"" << text << "\" twice";
    }
    const std::string outside = engine_open_text(static_cast<Engine_open>(42), request);
    EXPECT_EQ(outside, " The audio engine refused to open (code 42)");
    EXPECT_EQ(seen.count(outside), 0u);
}

TEST(Engine_open_text, names_the_setting_or_the_device_refused) {
    struct Case {
        Engine_open result;
        Engine_open_request request;
        const char* text;
    };
    const Case cases[] = {
        {ENGINE_BAD_SETTING, {0, 70, 20, "a", "b"}, " Choose a sampling rate from the list"},
        {ENGINE_BAD_SETTING, {7000, 70, 20, "a", "b"}, " Sampling rate must be 8000..192000 Hz"},
        {ENGINE_BAD_SETTING, {48000, 20, 20, "a", "b"}, " Period must be 50..10000 ms"},
        {ENGINE_BAD_SETTING, {48000, 70, -1, "a", "b"}, " Output delay must be 0..10000 ms"},
        {ENGINE_BAD_SETTING, {48000, 70, 20, "a", "b"}, " A setting was refused"},
        {ENGINE_INPUT_REFUSED, {48000, 70, 20, "", "b"}, " Choose an input device"},
        {ENGINE_OUTPUT_REFUSED, {48000, 70, 20, "a", ""}, " Choose an output device"},
        {ENGINE_OUTPUT_REFUSED,
         {48000, 70, 20, "a", "Out card"},
         " Output device \"Out card\" cannot be opened (in use, or not at this rate)"},
        {ENGINE_INPUT_SILENT,
         {48000, 70, 20, "In card", "b"},
         " Input device \"In card\" does not answer (is its sound server stopped?)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_open_text(c.result, c.request), c.text);
}

TEST(Engine_devices, the_simulator_ends_both_lists_and_has_an_index_of_its_own) {
    for (int kind : {ENGINE_INPUT, ENGINE_OUTPUT}) {
        const int count = engine_device_count(kind);
        ASSERT_GE(count, 1);
        EXPECT_EQ(engine_device_name(kind, count - 1), "Vantor motor simulator");
        EXPECT_EQ(engine_device_name(kind, ENGINE_SIMULATOR), "Vantor motor simulator");
        EXPECT_EQ(engine_device_name(kind, count), "");
    }
    EXPECT_EQ(engine_device_count(7), 0);
}

} // namespace

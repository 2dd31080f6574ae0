// The output before the first duty of a program run, in a process of its own: the levels a
// program starts with, before any pwm_init.
#include <gtest/gtest.h>

#include <vector>

#include "control/pwm.h"

TEST(PwmStart, SilenceUntilTheFirstDutyThenTheWave) {
    pwm_set_freq(480);
    std::vector<uint8_t> buffer(2 * 512, 0);
    ASSERT_EQ(pwm_generate(buffer.data(), 512, 48000), 0);
    for (uint8_t sample : buffer)
        ASSERT_EQ(sample, 128);

    pwm_set_duty(0.5);
    ASSERT_EQ(pwm_generate(buffer.data(), 512, 48000), 0);
    int lows = 0;
    int highs = 0;
    for (uint8_t sample : buffer) {
        lows += sample == 0;
        highs += sample == 255;
    }
    EXPECT_EQ(lows + highs, 1024);
    EXPECT_GT(lows, 0);
    EXPECT_GT(highs, 0);
}

// The model as the program finds it at start: nothing learnt, no store, sample period 0.
// A binary of its own, since the sample period once set cannot return to 0.
#include "control/arx_tuning.h"
#include "control/sys_model.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelAtStart, BeforeTheFirstStart) {
    arx_init();
    char text[ARX_TF_TEXT_SIZE];
    ASSERT_EQ(arx_tf_text(text, 1), 0);
    EXPECT_STREQ(text, "Fz = tf([0 0.00000 0.00000 0.00000],[1 0.00000 0.00000 0.00000],0.000)");
    ASSERT_EQ(arx_tf_text(text, 0), 0);
    EXPECT_STREQ(text, "z = tf('z',0.000)\nFz = (+0.00000*z^-1+0.00000*z^-2+0.00000*z^-3)/"
                       "(1+0.00000*z^-1+0.00000*z^-2+0.00000*z^-3)");
    EXPECT_EQ(arx_dc_gain(), 0.0);

    double critical[2] = {-1, -1};
    EXPECT_EQ(arx_get_model(nullptr, nullptr, critical, nullptr, nullptr), 1);
    EXPECT_EQ(critical[0], 0.0);
    EXPECT_EQ(critical[1], 0.0);
    arx_set_zn(0.3, 1.0, 0.125);
    double k = -1, Ti = -1, Td = -1;
    arx_zn_tune(&k, &Ti, &Td);
    EXPECT_EQ(k, 0.0);
    EXPECT_EQ(Ti, 0.0);
    EXPECT_EQ(Td, 0.0);
    Complex poles[3], zeros[3];
    int pole_count = -1, zero_count = -1;
    arx_get_pz(poles, &pole_count, zeros, &zero_count);
    EXPECT_EQ(pole_count, 0);
    EXPECT_EQ(zero_count, 0);
    EXPECT_EQ(arx_update(0.5, 1.0, nullptr, nullptr, nullptr), 1);
}

// Patterns entered before the first Start: a store, but still no sample period.
TEST(ModelAtStart, StoreWithoutSamplePeriod) {
    arx_init();
    ASSERT_EQ(arx_setup(200, 0.0), 0);
    ASSERT_EQ(arx_setup(50, -1.0), 0);
    double critical[2] = {-1, -1};
    ASSERT_EQ(arx_update(0.5, 1.0, nullptr, nullptr, critical), 0);
    EXPECT_EQ(critical[0], 1.0);
    EXPECT_EQ(critical[1], 0.0);
    arx_free();
}

} // namespace

// arx_update on its own thread while the main thread re-sizes, resets and reads the model:
// no data race (ThreadSanitizer), and every reading belongs to one step.
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "tests/model/arx_plant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// The published critical values are those of the published model (or, right after a reset,
// the model is the reset one and the analysis follows with the next step).
void expect_consistent_reading() {
    double model[6], critical[2];
    arx_get_model(nullptr, model, critical, nullptr, nullptr);
    if (std::equal(model, model + 6, ARX_RESET_MODEL)) return;
    double expected[2];
    ASSERT_EQ(arx_find_critical(model, expected, nullptr), 0);
    ASSERT_EQ(critical[0], expected[0]);
    ASSERT_EQ(critical[1], expected[1]);
}

TEST(ModelThreads, UpdateAgainstSetupResetAndReaders) {
    arx_init();
    arx_set_filter(5);
    arx_set_learning(20, 0.001);
    arx_set_zn(0.3, 1.0, 0.125);
    ASSERT_EQ(arx_setup(100, 0.05), 0);
    std::atomic<bool> done{false};
    std::atomic<int> steps{0};
    std::thread input([&] {
        Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 21);
        for (int n = 0; n < 5000; ++n) {
            double u, y, y_pred;
            arx_plant_step(plant, &u, &y);
            if (arx_update(u, y, &y_pred, nullptr, nullptr) == 0) steps.fetch_add(1);
            if (arx_is_adaptive()) arx_zn_tune(nullptr, nullptr, nullptr);
        }
        done = true;
    });
    const int sizes[] = {200, 10, 64, 500, 150, 13};
    for (int n = 0; !done; ++n) {
        switch (n % 8) {
        case 0:
            arx_setup(sizes[(n / 8) % 6], 0.0);
            break;
        case 1:
            arx_reset(n % 16 == 1);
            break;
        case 2:
            arx_set_learning(5 + n % 30, 0.001);
            break;
        case 3:
            arx_adaptive(n % 3 == 0);
            break;
        case 4: {
            char text[ARX_TF_TEXT_SIZE];
            ASSERT_EQ(arx_tf_text(text, n % 2), 0);
            ASSERT_EQ(std::strncmp(text, n % 2 ? "Fz = tf(" : "z = tf(", 7), 0);
            break;
        }
        case 5: {
            Complex poles[3], zeros[3], crit[3];
            int pole_count = 0, zero_count = 0;
            arx_get_pz(poles, &pole_count, zeros, &zero_count);
            arx_get_crit_poles(crit);
            ASSERT_TRUE(pole_count == 0 || pole_count == 3);
            break;
        }
        case 6: {
            double k, Ti, Td;
            arx_zn_tune(&k, &Ti, &Td);
            ASSERT_EQ(Td, 0.125 * Ti);
            int cycles;
            double error;
            arx_get_learning(&cycles, &error);
            ASSERT_GE(arx_dc_gain(), -1e300);
            break;
        }
        default:
            ASSERT_NO_FATAL_FAILURE(expect_consistent_reading());
        }
        if (n % 64 == 63) std::this_thread::yield();
    }
    input.join();
    EXPECT_GT(steps.load(), 4000);
    arx_free();
}

} // namespace

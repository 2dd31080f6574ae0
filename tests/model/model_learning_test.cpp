// Online learning: bit-for-bit against a plain reading of the learning step (also through
// underflow), its limits and edge cases, identification of a known plant, and finiteness under
// absurd data.
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "tests/model/arx_plant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The learning step read plainly: one loop per sum, rows in order, no blocks.
struct Reference_model {
    // Row r pairs targets[r] with the inputs and outputs known before that call. Column 0 is the
    // input of the previous call, 1 and 2 the inputs two and three calls back, 3 to 5 the negated
    // outputs of the last three calls. Coefficient i weights column i.
    int capacity;
    std::vector<double> regressors[6];
    std::vector<double> targets;
    // Raw learnt coefficients, as the descent leaves them. Entry 0 stays 0 because every learning
    // loop starts at 1. The lone 1 makes the untrained model predict the input of two calls
    // before.
    double theta[6] = {0, 1, 0, 0, 0, 0};
    // Low-pass filtered copy of theta. Predictions use this one, while the descent continues from
    // theta, so filtering never feeds back into learning.
    double model[6] = {0, 1, 0, 0, 0, 0};
    // Complete rows in the store. It grows by one per update and stops at capacity.
    int filled = 0;
    // The open row: its regressors were written by the previous update and its target arrives with
    // the next one.
    int row = 0;
    double y_pred = 0.0;
    double learn_error = 0.0;
    int learn_cycles = 0;

    explicit Reference_model(int patterns) : capacity(patterns), targets(patterns, 0.0) {
        for (auto& column : regressors)
            column.assign(patterns, 0.0);
    }

    // Steepest descent on the squared error over the filled rows, starting from the theta of the
    // last call. The order of the additions matters, since the results are compared bit for bit:
    // regrouping a sum changes its rounding.
    void learn(int cycles, double max_error) {
        // Curvature matrix, the sums of products of column pairs. The rows do not change during
        // the descent, so one computation serves all iterations.
        double R[6][6] = {};
        for (int i = 1; i < 6; ++i)
            for (int j = 1; j < 6; ++j)
                for (int r = 0; r < filled; ++r)
                    R[i][j] += regressors[i][r] * regressors[j][r];
        double err = 0.0;
        int c;
        for (c = 0; c < cycles; ++c) {
            double g[6] = {};
            err = 0.0;
            for (int r = 0; r < filled; ++r) {
                double p = 0.0;
                for (int i = 1; i < 6; ++i)
                    p += theta[i] * regressors[i][r];
                const double e = targets[r] - p;
                // g is the gradient of half the squared error, hence the minus sign; theta moves
                // against it below.
                for (int i = 1; i < 6; ++i)
                    g[i] -= regressors[i][r] * e;
                err += e * e;
            }
            // Mean squared error at the theta before this iteration's step. Dividing is fine
            // because update calls learn only with 12 rows or more.
            err = err / filled;
            double q = 0.0;
            for (int j = 1; j < 6; ++j) {
                double s = 0.0;
                for (int i = 1; i < 6; ++i)
                    s += g[i] * R[i][j];
                q += g[j] * s;
            }
            // q is the curvature along the gradient, g'Rg. It is 0 for a zero gradient or when the
            // products underflow, and then gg / q has no usable value. Leaving here keeps theta,
            // yet the iteration still counts as one in learn_cycles.
            if (q == 0.0) break;
            double gg = 0.0;
            for (int i = 1; i < 6; ++i)
                gg += g[i] * g[i];
            // The step length that minimises the squared error exactly along the gradient, so no
            // learning rate is needed.
            const double alpha = gg / q;
            for (int i = 1; i < 6; ++i)
                theta[i] = theta[i] - alpha * g[i];
            // Tested after the step, so even an error already below the threshold gets one step.
            // With max_error 0 this never ends the loop, as a mean of squares is not below 0.
            if (err < max_error) break;
        }
        learn_error = err;
        // A break at index c means c + 1 iterations began; a loop that ran out reports the limit.
        // With a limit of 50, leaving at c = 0 gives 1 and running through gives 50. A limit of 0
        // gives 0 with error 0.
        learn_cycles = c < cycles ? c + 1 : cycles;
    }

    // One call: close the open row with y, learn, filter, open the next row, then predict. The
    // prediction is for this same y, made from data that was known before it.
    void update(double u, double y, int cycles, double max_error, int F) {
        targets[row] = y;
        // filled still excludes the row just closed until the ring is full, so call 13 is the
        // first to learn, from the rows of calls 1 to 12. In a full ring the closed row replaces
        // the oldest and takes part at once.
        if (filled >= 12) learn(cycles, max_error);
        // First-order filter over F calls. With F = 1 the model equals theta; with F = 40 a
        // fortieth of the difference is taken over per call. F must not be 0.
        for (int i = 1; i < 6; ++i)
            model[i] = ((F - 1) * model[i] + theta[i]) / F;
        const int old = row;
        row = row + 1 == capacity ? 0 : row + 1;
        // The new row is the old one shifted by one call, with u and -y put in front. This needs
        // two distinct rows, so a capacity of at least 2.
        regressors[0][row] = u;
        regressors[1][row] = regressors[0][old];
        regressors[2][row] = regressors[1][old];
        regressors[3][row] = -y;
        regressors[4][row] = regressors[3][old];
        regressors[5][row] = regressors[4][old];
        double p = 0.0;
        // Reads row old, not the row just opened: the new row already contains this y and belongs
        // to the next prediction.
        for (int i = 0; i < 6; ++i)
            p += model[i] * regressors[i][old];
        y_pred = std::clamp(p, -1000.0, 1000.0);
        filled = std::min(filled + 1, capacity);
    }
};

// Stricter than ==: it tells 0.0 from -0.0, and a NaN matches itself if its bits agree.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One call and what it published.
struct Call {
    double u;
    double y;
    double y_pred;
    double model[6];
    double learn_error;
    int learn_cycles;
};

// The learning figures are not among the outputs of arx_update, so they are fetched right after
// it, before another call can replace them.
Call call_model(double u, double y) {
    Call c{u, y, 0.0, {}, 0.0, 0};
    arx_update(u, y, &c.y_pred, c.model, nullptr);
    arx_get_model(nullptr, nullptr, nullptr, &c.learn_error, &c.learn_cycles);
    return c;
}

Call call_model(Arx_plant& plant) {
    double u, y;
    arx_plant_step(plant, &u, &y);
    return call_model(u, y);
}

struct Settings {
    int patterns;
    int cycles;
    double max_error;
    int filter;
};

class ModelLearning : public ::testing::Test {
  protected:
    // Brings the unit from any earlier state to a fresh store with a period of 0.05, so a test may
    // call it repeatedly in a loop. The settings are kept because step_both passes them on to the
    // plain reading.
    void start(const Settings& s) {
        settings = s;
        arx_init();
        arx_set_filter(s.filter);
        arx_set_learning(s.cycles, s.max_error);
        ASSERT_EQ(arx_setup(s.patterns, 0.05), 0);
    }
    // The unit's state is global and would leak into the next test. Some tests have already called
    // arx_free themselves, so it has to bear being called twice.
    void TearDown() override { arx_free(); }

    // One call of the unit and of the reading; every published figure must be identical.
    void step_both(Reference_model& reference, double u, double y) {
        // Both sides must have seen the same calls since the last setup or reset; a single call
        // given to one side only shifts the rows and breaks the comparison from then on.
        double y_pred, model[6];
        ASSERT_EQ(arx_update(u, y, &y_pred, model, nullptr), 0);
        reference.update(u, y, settings.cycles, settings.max_error, settings.filter);
        double learn_error;
        int learn_cycles;
        arx_get_model(nullptr, nullptr, nullptr, &learn_error, &learn_cycles);
        ASSERT_TRUE(same_bits(y_pred, reference.y_pred)) << y_pred << " " << reference.y_pred;
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(same_bits(model[i], reference.model[i]))
                << "coefficient " << i << ": " << model[i] << " " << reference.model[i];
        ASSERT_TRUE(same_bits(learn_error, reference.learn_error));
        ASSERT_EQ(learn_cycles, reference.learn_cycles);
    }

    // Drives both from the plant, call after call.
    void run_both(Reference_model& reference, Arx_plant& plant, int calls) {
        for (int n = 0; n < calls; ++n) {
            double u, y;
            arx_plant_step(plant, &u, &y);
            // An ASSERT in a helper leaves only that helper. The wrapper ends this loop too, so
            // the first differing call is the one reported.
            ASSERT_NO_FATAL_FAILURE(step_both(reference, u, y)) << "call " << n;
        }
    }

    Settings settings{};
};

TEST_F(ModelLearning, IdenticalToThePlainReading) {
    struct Case {
        Settings settings;
        int calls;
        double noise;
    };
    const Case cases[] = {
        {{200, 50, 1.0, 40}, 500, 0.5},    // defaults
        {{20, 7, 0.001, 1}, 300, 0.5},     // small ring, wraps often, cycle limit
        {{64, 30, 0.0, 5}, 200, 0.1},      // exactly one block
        {{65, 30, 0.0, 5}, 200, 0.1},      // one row into the second block
        {{100, 1, 1000.0, 3}, 150, 0.5},   // one iteration per call
        {{1024, 4, 0.001, 40}, 1100, 0.5}, // largest store, wrapped
        {{150, 1024, 0.001, 2}, 160, 0.0}, // noise-free: threshold reached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "patterns " << c.settings.patterns << " cycles " << c.settings.cycles);
        start(c.settings);
        // A new reading starts with learning figures of 0, so the comparison also requires
        // arx_init in start to clear those of the previous case.
        Reference_model reference(c.settings.patterns);
        Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, c.noise, 3);
        ASSERT_NO_FATAL_FAILURE(run_both(reference, plant, c.calls));
    }
}

// The duty switched off: the output falls tenfold per call into the subnormal range and to 0,
// so the store mixes rows whose products underflow with ordinary ones until its curvature
// underflows too. Subnormal arithmetic must give what the plain reading gives (no flush to
// zero), and once the curvature is 0 the iterations stop without a step.
TEST_F(ModelLearning, OutputDecayingThroughUnderflowMatchesThePlainReadingAndStops) {
    // A threshold of 0 never ends the iterations, so learn_cycles of 1 can only mean that the
    // curvature was 0. Filter 1 shows each step of theta in the model at once.
    settings = {200, 10, 0.0, 1};
    start(settings);
    Reference_model reference(200);
    // Outputs enter negated, so this reads y = u2 + 0.5 u3 + 0.2 y1 - 0.01 y2, the digit being the
    // age in calls. Its characteristic polynomial z^2 - 0.2 z + 0.01 is (z - 0.1)^2, which gives
    // the tenfold fall.
    constexpr double DOUBLE_POLE_AT_TENTH[6] = {0.0, 1.0, 0.5, -0.2, 0.01, 0.0};
    Arx_plant plant = arx_plant_make(DOUBLE_POLE_AT_TENTH, 0.0, 21);
    ASSERT_NO_FATAL_FAILURE(run_both(reference, plant, 300));
    arx_plant_hold(plant, 0.0);
    bool subnormal_output = false;
    // Doubles turn subnormal below about 2.2e-308 and vanish near 5e-324, so a tenfold fall per
    // call gets there after somewhat more than 300 calls. By call 400 the 200 rows hold only
    // outputs so small that their squares are 0.
    for (int n = 0; n < 400; ++n) {
        double u, y;
        arx_plant_step(plant, &u, &y);
        subnormal_output = subnormal_output || std::fpclassify(y) == FP_SUBNORMAL;
        ASSERT_NO_FATAL_FAILURE(step_both(reference, u, y)) << "call " << n;
    }
    ASSERT_TRUE(subnormal_output) << "the output never reached the subnormal range";
    ASSERT_EQ(reference.learn_cycles, 1) << "the curvature has not underflowed yet";
    double stopped[6];
    arx_get_model(nullptr, stopped, nullptr, nullptr, nullptr);
    for (int n = 0; n < 250; ++n) {
        const Call c = call_model(plant);
        ASSERT_EQ(c.learn_cycles, 1) << "call " << n;
        ASSERT_TRUE(std::equal(c.model, c.model + 6, stopped)) << "call " << n;
    }
    // The coefficients learnt while the input was active must have survived the decay.
    for (int i = 1; i < 6; ++i)
        EXPECT_NEAR(stopped[i], DOUBLE_POLE_AT_TENTH[i], 0.02) << "coefficient " << i;
}

TEST_F(ModelLearning, NoLearningInTheFirstTwelveCallsAfterAReset) {
    start({200, 50, 0.001, 1});
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 4);
    Call before;
    for (int n = 0; n < 30; ++n)
        before = call_model(plant);
    ASSERT_EQ(before.learn_cycles, 50);
    // The learning figures outlast a reset, as the comparison below expects: they change only when
    // learning runs again at call 13.
    arx_reset(1);
    for (int n = 1; n <= 13; ++n) {
        const Call c = call_model(plant);
        const bool learnt = !std::equal(c.model, c.model + 6, ARX_RESET_MODEL);
        // Filter 1 matters here: the first step of theta appears in the model in the same call.
        EXPECT_EQ(learnt, n == 13) << "call " << n;
        EXPECT_EQ(c.learn_cycles == before.learn_cycles && c.learn_error == before.learn_error,
                  n < 13);
    }
}

TEST_F(ModelLearning, PredictionAfterResetIsTheInputOfTwoCallsBefore) {
    start({200, 50, 1.0, 40});
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 5);
    for (int n = 0; n < 40; ++n)
        call_model(plant);
    arx_reset(1);
    // Ends at call 12, since call 13 would learn and change the coefficients. Calls 1 and 2 are
    // skipped because their input of two calls before predates the reset.
    for (int n = 1; n <= 12; ++n) {
        const Call c = call_model(0.5, 3.0);
        if (n >= 3) {
            EXPECT_EQ(c.y_pred, 0.5) << "call " << n;
        }
    }
}

TEST_F(ModelLearning, ThresholdAboveTheFirstErrorMakesExactlyOneIteration) {
    start({200, 50, 1000.0, 1});
    Reference_model one_iteration(200);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 6);
    for (int n = 0; n < 60; ++n) {
        const Call c = call_model(plant);
        // The plain reading gets a limit of 1 while the unit has 50, so they agree only if the
        // threshold stops the unit after its first step.
        one_iteration.update(c.u, c.y, 1, 1000.0, 1);
        if (n >= 12) {
            EXPECT_EQ(c.learn_cycles, 1);
        }
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(same_bits(c.model[i], one_iteration.theta[i]));
    }
    // Guards against a vacuous match: the single iterations must really have moved the
    // coefficients.
    EXPECT_FALSE(std::equal(one_iteration.theta, one_iteration.theta + 6, ARX_RESET_MODEL));
}

TEST_F(ModelLearning, IterationLimitAndNoIterations) {
    start({200, 7, 0.001, 40});
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 7);
    Call c;
    for (int n = 0; n < 20; ++n)
        c = call_model(plant);
    EXPECT_EQ(c.learn_cycles, 7);
    EXPECT_GT(c.learn_error, 0.001);
    // Takes effect with the next call, without a new setup. No iteration means no error is
    // computed, so 0 is published for both figures.
    arx_set_learning(0, 0.001);
    c = call_model(plant);
    EXPECT_EQ(c.learn_cycles, 0);
    EXPECT_EQ(c.learn_error, 0.0);
}

TEST_F(ModelLearning, AllZeroStoreStopsWithoutAStep) {
    start({50, 50, 0.001, 1});
    for (int n = 0; n < 20; ++n) {
        const Call c = call_model(0.0, 0.0);
        EXPECT_TRUE(std::equal(c.model, c.model + 6, ARX_RESET_MODEL));
        if (n >= 12) {
            // Zero rows give a zero gradient, so the first iteration is counted and then left
            // before its step.
            EXPECT_EQ(c.learn_cycles, 1);
            EXPECT_EQ(c.learn_error, 0.0);
        }
    }
}

TEST_F(ModelLearning, StoreBelowTwelveRowsNeverLearns) {
    // The row count stops at the capacity, so 10 or 11 never reaches the 12 that learning asks
    // for.
    for (int patterns : {10, 11}) {
        start({patterns, 50, 0.001, 1});
        Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 8);
        for (int n = 0; n < 100; ++n) {
            const Call c = call_model(plant);
            ASSERT_TRUE(std::equal(c.model, c.model + 6, ARX_RESET_MODEL));
            ASSERT_EQ(c.learn_cycles, 0);
        }
    }
}

// A half-full store holds the first seconds after Start (often a steady speed) twice as
// strongly as it will later: models learnt from it put Kkrit up to three times too high.
TEST_F(ModelLearning, TuningWaitsForAFullStoreSinceTheLastReset) {
    struct Case {
        int patterns;
        int trained_from; // the first call that finds it trained; 0 for never
    };
    for (const Case& c : {Case{12, 12}, Case{20, 20}, Case{200, 200}, Case{11, 0}}) {
        start({c.patterns, 50, 0.001, 1});
        Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 9);
        // The second round starts from the reset and must count from 1 again, although the store
        // was full before.
        for (int round = 0; round < 2; ++round) {
            for (int n = 1; n <= 250; ++n) {
                call_model(plant);
                const bool trained = arx_tune_state() != ARX_TUNE_UNTRAINED;
                ASSERT_EQ(trained, c.trained_from != 0 && n >= c.trained_from)
                    << c.patterns << " patterns, call " << n << ", round " << round;
            }
            arx_reset(1);
        }
    }
}

// What the window shows while the model learns: the patterns stored since the last setup or
// reset, against the count that makes it trained (the store, and 12 at least).
TEST_F(ModelLearning, LearningProgressCountsTowardsAFullStore) {
    struct Case {
        int patterns;
        int needed;
    };
    for (const Case& c : {Case{12, 12}, Case{20, 20}, Case{200, 200}, Case{11, 12}}) {
        start({c.patterns, 50, 0.001, 1});
        Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 9);
        Arx_snapshot model{};
        arx_get_snapshot(&model);
        EXPECT_EQ(model.learnt, 0);
        EXPECT_EQ(model.needed, c.needed);
        for (int n = 1; n <= 230; ++n) {
            call_model(plant);
            arx_get_snapshot(&model);
            // With 11 patterns the count stops at 11 while 12 are needed, so that model stays
            // untrained however long it runs.
            ASSERT_EQ(model.learnt, std::min(n, c.patterns)) << c.patterns << ", call " << n;
            ASSERT_EQ(model.needed, c.needed);
            ASSERT_EQ(model.trained, model.learnt >= model.needed);
            ASSERT_EQ(arx_tune_state_of(model) == ARX_TUNE_UNTRAINED, model.learnt < model.needed);
        }
        arx_reset(1);
        arx_get_snapshot(&model);
        EXPECT_EQ(model.learnt, 0);
        EXPECT_EQ(model.needed, c.needed);
    }
    arx_free();
    Arx_snapshot none{};
    arx_get_snapshot(&none);
    EXPECT_EQ(none.learnt, 0);
    EXPECT_EQ(none.needed, 0);
}

// Settled: a full store and a critical point that held within 2 % over the last window of
// filter periods. Learning a plant from the reset model it is not, then it is (the plant's own
// critical point), and a reset starts over.
TEST_F(ModelLearning, SettlesOnceTheCriticalPointHoldsStill) {
    start({200, 50, 0.0, 20});
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.01, 13);
    // Reads a fresh snapshot each time, as a snapshot does not follow the unit.
    const auto settled = [] {
        Arx_snapshot s;
        arx_get_snapshot(&s);
        return s.settled;
    };
    int first = -1;
    for (int n = 1; n <= 1500 && first < 0; ++n) {
        call_model(plant);
        if (settled()) first = n;
        ASSERT_TRUE(first < 0 || n >= 200) << "settled before the store was full";
    }
    ASSERT_GT(first, 0) << "never settled";
    Arx_snapshot model;
    arx_get_snapshot(&model);
    double truth[2];
    arx_find_critical(ARX_PLANT_MOTOR, truth, nullptr);
    // The learnt critical gain is held against the one computed directly from the plant's own
    // coefficients.
    EXPECT_NEAR(model.Kkrit, truth[0], 0.05 * truth[0]);
    arx_reset(1);
    EXPECT_FALSE(settled());
    arx_setup(100, 0.0);
    EXPECT_FALSE(settled()) << "a new store starts over";
}

TEST_F(ModelLearning, PredictionIsLimitedTo1000) {
    struct Case {
        double u;
        double prediction;
    };
    const Case cases[] = {
        {5000, 1000}, {-5000, -1000}, {999.5, 999.5}, {1000, 1000}, {-1000.5, -1000}};
    for (const Case& c : cases) {
        start({200, 50, 1.0, 40});
        double y_pred = -1;
        // The reset model returns the input of two calls before, so the value given here appears
        // as the prediction of the third call. That makes the limit testable without any learning:
        // 5000 comes out as 1000, 999.5 unchanged.
        arx_update(c.u, 0.0, nullptr, nullptr, nullptr);
        arx_update(0.0, 0.0, nullptr, nullptr, nullptr);
        arx_update(0.0, 0.0, &y_pred, nullptr, nullptr);
        EXPECT_EQ(y_pred, c.prediction) << c.u;
        double stored;
        arx_get_model(&stored, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(stored, c.prediction);
    }
}

TEST_F(ModelLearning, DisabledModelFreezesAndResumes) {
    settings = {200, 20, 0.001, 10};
    start(settings);
    Reference_model reference(200);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 9);
    ASSERT_NO_FATAL_FAILURE(run_both(reference, plant, 30));
    double before[10], after[10];
    int cycles_before, cycles_after;
    // Ten figures in one array for a single comparison: the prediction at 0, six coefficients from
    // 1, the critical point at 7 and 8, the learning error at 9.
    arx_get_model(&before[0], &before[1], &before[7], &before[9], &cycles_before);
    arx_enable(0);
    // The plant moves on but the plain reading is not told. Agreement after re-enabling therefore
    // shows that disabled calls leave no row behind and that the store continues where it stopped.
    for (int n = 0; n < 5; ++n) {
        double u, y, y_pred = -7;
        arx_plant_step(plant, &u, &y);
        EXPECT_EQ(arx_update(u, y, &y_pred, nullptr, nullptr), 1);
        EXPECT_EQ(y_pred, -7);
    }
    EXPECT_EQ(arx_get_model(&after[0], &after[1], &after[7], &after[9], &cycles_after), 0);
    EXPECT_TRUE(std::equal(before, before + 10, after));
    EXPECT_EQ(cycles_before, cycles_after);
    arx_enable(1);
    ASSERT_NO_FATAL_FAILURE(run_both(reference, plant, 30));
}

TEST_F(ModelLearning, SetupWithTheSameCapacityChangesNothing) {
    settings = {200, 20, 0.001, 10};
    start(settings);
    Reference_model reference(200);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 10);
    ASSERT_NO_FATAL_FAILURE(run_both(reference, plant, 30));
    // A period of 0 leaves the stored one as it is, which the critical period below confirms.
    ASSERT_EQ(arx_setup(200, 0.0), 0);
    ASSERT_EQ(arx_setup(200, 0.0), 0);
    ASSERT_NO_FATAL_FAILURE(run_both(reference, plant, 30));
    double critical[2];
    arx_find_critical(ARX_RESET_MODEL, critical, nullptr);
    // The reset model's pair turns a quarter per period: 4 Ts, with the period constant 6.283.
    EXPECT_NEAR(critical[1], 4 * 0.05 * 6.283 / (2 * M_PI), 1e-15) << "Ts kept";

    // A new capacity resets the model and empties the store.
    ASSERT_EQ(arx_setup(100, 0.0), 0);
    double model[6];
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    EXPECT_TRUE(std::equal(model, model + 6, ARX_RESET_MODEL));
    settings.patterns = 100;
    Reference_model fresh(100); // the learning figures stay until learning runs again
    arx_get_model(nullptr, nullptr, nullptr, &fresh.learn_error, &fresh.learn_cycles);
    ASSERT_NO_FATAL_FAILURE(run_both(fresh, plant, 30));
}

TEST_F(ModelLearning, StoreAndArgumentChecks) {
    arx_init();
    EXPECT_EQ(arx_update(0.5, 1.0, nullptr, nullptr, nullptr), 1) << "no store yet";
    EXPECT_EQ(arx_setup(0, 0.05), 1);
    EXPECT_EQ(arx_setup(-3, 0.05), 1);
    EXPECT_EQ(arx_update(0.5, 1.0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(arx_setup(30, 0.05), 0);
    EXPECT_EQ(arx_update(0.5, 1.0, nullptr, nullptr, nullptr), 0);
    double before, after;
    arx_get_model(&before, nullptr, nullptr, nullptr, nullptr);
    // A refused call must leave the last published prediction alone.
    EXPECT_EQ(arx_update(NAN, 1.0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(arx_update(0.5, INFINITY, nullptr, nullptr, nullptr), 1);
    arx_get_model(&after, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(before, after);
    arx_free();
    EXPECT_EQ(arx_update(0.5, 1.0, nullptr, nullptr, nullptr), 1) << "store released";
}

TEST_F(ModelLearning, GettersAndSetters) {
    arx_init();
    // The return value tells whether the model is enabled, and null skips an output.
    EXPECT_EQ(arx_get_model(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    arx_enable(0);
    EXPECT_EQ(arx_get_model(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    arx_set_learning(77, 0.25);
    int cycles = 0;
    double error = 0;
    arx_get_learning(&cycles, &error);
    EXPECT_EQ(cycles, 77);
    EXPECT_EQ(error, 0.25);
    // The two arguments are judged separately: the limit of 5 is taken although the threshold is
    // refused.
    arx_set_learning(5, NAN);
    arx_get_learning(&cycles, nullptr);
    arx_get_learning(nullptr, &error);
    EXPECT_EQ(cycles, 5);
    EXPECT_EQ(error, 0.25) << "a non-finite threshold is ignored";
    arx_get_learning(nullptr, nullptr);
}

TEST_F(ModelLearning, FilterPeriodsBelowOneActAsOne) {
    start({30, 10, 0.001, 0});
    Reference_model reference(30);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.5, 12);
    for (int n = 0; n < 40; ++n) {
        const Call c = call_model(plant);
        // The filter is given as 1 here, since the plain formula would divide by the 0 that the
        // unit was set to. For the same reason step_both, which passes the settings on, does not
        // fit.
        reference.update(c.u, c.y, 10, 0.001, 1);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(same_bits(c.model[i], reference.model[i]));
    }
}

// The learnt coefficients approach those of the plant that made the data.
TEST_F(ModelLearning, IdentifiesAThirdOrderPlant) {
    start({200, 50, 0.0, 1});
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.01, 13);
    double early_error = 0, late_error = 0;
    const int calls = 1500, window = 100;
    for (int n = 0; n < calls; ++n) {
        const Call c = call_model(plant);
        const double squared = (c.y_pred - c.y) * (c.y_pred - c.y);
        // Mean squared prediction error over calls 0 to 99, which include the untrained start,
        // against calls 1400 to 1499.
        if (n < window) early_error += squared / window;
        if (n >= calls - window) late_error += squared / window;
    }
    double model[6];
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    for (int i = 1; i < 6; ++i)
        EXPECT_NEAR(model[i], ARX_PLANT_MOTOR[i], 0.02 * (1 + std::fabs(ARX_PLANT_MOTOR[i])))
            << "coefficient " << i;
    EXPECT_LT(late_error, early_error / 1000);
    EXPECT_LT(late_error, 1e-4); // the noise alone gives 3.3e-5
}

// Absurd but finite data: nothing published may become NaN or infinite.
TEST_F(ModelLearning, PublishedResultsStayFiniteUnderAbsurdData) {
    start({40, 30, 0.0, 1});
    std::mt19937 random(14);
    std::uniform_real_distribution<double> exponent(-300, 300);
    // A quarter of the draws are 0, a quarter lie within -1 and 1, and half have a random sign and
    // a magnitude from 1e-300 to 1e300. Squaring the extremes overflows or underflows, and
    // neighbouring rows can differ by hundreds of decades.
    auto any_value = [&] {
        const int kind = static_cast<int>(random() % 4);
        if (kind == 0) return 0.0;
        if (kind == 1) return std::uniform_real_distribution<double>(-1, 1)(random);
        return std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1);
    };
    for (int n = 0; n < 1500; ++n) {
        double y_pred, model[6], critical[2];
        ASSERT_EQ(arx_update(any_value(), any_value(), &y_pred, model, critical), 0);
        double learn_error;
        arx_get_model(nullptr, nullptr, nullptr, &learn_error, nullptr);
        ASSERT_TRUE(std::isfinite(y_pred) && std::isfinite(learn_error)) << "call " << n;
        for (double v : model)
            ASSERT_TRUE(std::isfinite(v)) << "call " << n;
        for (double v : critical)
            ASSERT_TRUE(std::isfinite(v)) << "call " << n;
        Complex crit_poles[3], poles[3], zeros[3];
        int pole_count, zero_count;
        arx_get_crit_poles(crit_poles);
        arx_get_pz(poles, &pole_count, zeros, &zero_count);
        for (const Complex& p : crit_poles)
            ASSERT_TRUE(std::isfinite(p.re + p.im));
        for (int i = 0; i < pole_count; ++i)
            ASSERT_TRUE(std::isfinite(poles[i].re + poles[i].im));
        for (int i = 0; i < zero_count; ++i)
            ASSERT_TRUE(std::isfinite(zeros[i].re + zeros[i].im));
        ASSERT_TRUE(std::isfinite(arx_dc_gain()));
        char text[ARX_TF_TEXT_SIZE];
        arx_tf_text(text, 0);
        // printf-style output spells non-finite numbers as nan and inf, so searching the text
        // finds one that the numeric checks above do not read.
        ASSERT_EQ(std::string(text).find("nan"), std::string::npos) << text;
        ASSERT_EQ(std::string(text).find("inf"), std::string::npos) << text;
    }
}

} // namespace

// The tuner beside the loop: what it hands over, when, and that the worker thread hands over
// the same constants as a search run at once.
#include "control/adaptive_tuner.h"
#include "control/critical_gain.h"
#include "control/retune_log.h"
#include "control/tuning.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr double WORKED[6] = {0.0, 0.05, 0.02, -1.2, 0.35, 0.0};
constexpr double T = 0.07;
constexpr int PERIODS_PER_SEARCH = 14; // 1 s of 70 ms periods

Pid_law designed() {
    return {T, 0.022, 0.6, 0.025, 1.0, 1.0, 0.1, false};
}

struct Critical {
    double K, period;
};

Critical critical_of(const double model[6]) {
    Crit_point p{};
    critical_point(model, T, &p);
    return {p.K, p.period};
}

Tuning_result direct_search() {
    const Critical c = critical_of(WORKED);
    Tuning_result r{};
    EXPECT_EQ(tuning_optimise(WORKED, c.K, c.period, designed(), &r), 0);
    return r;
}

void offer(const Pid_law& law, const double* model = WORKED, bool settled = true) {
    const Critical c = critical_of(model);
    tuner_offer({model, c.K, c.period, law, TUNER_OPTIMAL, settled, 0.0, 0.0, 0.0});
}

// A window's worth of the model driven by a square wave, 0.5 +- `swing` every 10 periods: the
// speed by the model's own difference equation.
void observe_model(const double m[6], double swing, int periods) {
    double u[3] = {0.5, 0.5, 0.5}; // u(k-1), u(k-2), u(k-3)
    double y[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < periods; ++k) {
        const double next = m[0] * u[0] + m[1] * u[1] + m[2] * u[2] - m[3] * y[0] -
                            m[4] * y[1] - m[5] * y[2];
        const double drive = 0.5 + ((k / 10) % 2 == 0 ? swing : -swing);
        tuner_observe(drive, next);
        u[2] = u[1];
        u[1] = u[0];
        u[0] = drive;
        y[2] = y[1];
        y[1] = y[0];
        y[0] = next;
    }
}

// The window full of informative data from WORKED.
constexpr int WINDOW = 72; // 5 s of 70 ms periods
void observe_worked() {
    observe_model(WORKED, 0.2, WINDOW);
}

std::vector<Retune_event> logged() {
    std::vector<Retune_event> out;
    for (long i = 0; i < retune_log_count(); ++i) {
        Retune_event e{};
        EXPECT_TRUE(retune_log_read(i, &e)) << i;
        out.push_back(e);
    }
    return out;
}

class Tuner : public testing::Test {
  protected:
    void SetUp() override { retune_log_clear(); }
    void TearDown() override {
        tuner_stop();
        retune_log_clear();
    }
};

TEST_F(Tuner, InlineSearchHandsOverTheOptimiserConstantsOnce) {
    tuner_start(true);
    observe_worked();
    offer(designed());
    Pid_law next{};
    ASSERT_TRUE(tuner_take(designed(), &next));
    const Tuning_result r = direct_search();
    EXPECT_EQ(next.k, r.k);
    EXPECT_EQ(next.Ti, r.Ti);
    EXPECT_EQ(next.Td, r.Td);
    EXPECT_EQ(next.Tt, r.Tt);
    EXPECT_EQ(next.N, 1.0) << "the rest of the law stays";
    EXPECT_EQ(next.T, T);
    EXPECT_FALSE(tuner_take(designed(), &next)) << "a result is taken once";
    const std::vector<Retune_event> log = logged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].outcome, RETUNE_APPLIED);
    EXPECT_NEAR(log[0].time, WINDOW * T, 1e-9);
    EXPECT_EQ(log[0].before.k, designed().k);
    EXPECT_EQ(log[0].after.Ti, r.Ti);
}

// Once a second, and only constants that moved by more than the margin.
TEST_F(Tuner, SearchesOnceASecondAndKeepsConstantsWithinTheMargin) {
    tuner_start(true);
    observe_worked();
    offer(designed());
    Pid_law found{};
    ASSERT_TRUE(tuner_take(designed(), &found));
    for (int period = 1; period < PERIODS_PER_SEARCH; ++period) {
        offer(designed());
        Pid_law next{};
        EXPECT_FALSE(tuner_take(designed(), &next)) << "period " << period;
    }
    offer(designed());
    Pid_law near = found;
    near.k *= 1.0 + 0.5 * TUNER_MARGIN;
    Pid_law next{};
    EXPECT_FALSE(tuner_take(near, &next)) << "within the margin: nothing handed over";
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(designed());
    Pid_law far = found;
    far.Td *= 1.0 + 2 * TUNER_MARGIN;
    EXPECT_TRUE(tuner_take(far, &next));
    EXPECT_EQ(next.Td, found.Td);
}

TEST_F(Tuner, NothingWithoutStartOrCriticalPointOrPlace) {
    offer(designed());
    Pid_law next{};
    EXPECT_FALSE(tuner_take(designed(), &next)) << "not started";
    tuner_start(true);
    observe_worked();
    // no critical point: the search finds nothing
    tuner_offer({WORKED, 0.0, 0.0, designed(), TUNER_OPTIMAL, true, 0.0, 0.0, 0.0});
    EXPECT_FALSE(tuner_take(designed(), &next));
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].outcome, RETUNE_REFUSED_NOT_FOUND);
    tuner_offer({nullptr, 1.0, 1.0, designed(), TUNER_OPTIMAL, true, 0.0, 0.0, 0.0});
    EXPECT_FALSE(tuner_take(designed(), &next));
    EXPECT_FALSE(tuner_take(designed(), nullptr));
    tuner_stop();
    tuner_stop(); // twice is harmless
}

// The worker finds what the inline search finds; the input side never waits for it.
TEST_F(Tuner, WorkerThreadHandsOverTheSameConstants) {
    tuner_start(false);
    observe_worked();
    offer(designed());
    Pid_law next{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!tuner_take(designed(), &next) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Tuning_result r = direct_search();
    EXPECT_EQ(next.k, r.k);
    EXPECT_EQ(next.Tt, r.Tt);
    // A search in flight when the tuner stops is finished, not torn.
    offer(designed());
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(designed());
    tuner_stop();
}

// The drive held within a hundredth: no search, however often offered; the same model with
// the drive moving is searched at once.
TEST_F(Tuner, QuietWindowIsNotSearched) {
    tuner_start(true);
    observe_model(WORKED, 0.01, WINDOW);
    Pid_law next{};
    for (int period = 0; period < 3 * PERIODS_PER_SEARCH; ++period) {
        offer(designed());
        EXPECT_FALSE(tuner_take(designed(), &next)) << "period " << period;
    }
    EXPECT_EQ(retune_log_count(), 0);
    observe_model(WORKED, 0.2, WINDOW);
    offer(designed());
    EXPECT_TRUE(tuner_take(designed(), &next));
}

// A period without a readable speed empties the window: the next search waits for a whole
// window after it.
TEST_F(Tuner, AGapInTheSignalStartsTheWindowAgain) {
    tuner_start(true);
    observe_model(WORKED, 0.2, WINDOW - 10);
    tuner_gap();
    observe_model(WORKED, 0.2, 10);
    Pid_law next{};
    offer(designed());
    EXPECT_FALSE(tuner_take(designed(), &next)) << "ten periods since the gap";
    observe_model(WORKED, 0.2, WINDOW - 10);
    offer(designed());
    EXPECT_TRUE(tuner_take(designed(), &next)) << "a whole window since the gap";
}

// A model whose gain doubled is refused while the window shows the model in force (which it
// predicts exactly) and taken once the window shows the new one.
TEST_F(Tuner, NewModelMustPredictTheWindowAsWell) {
    double doubled[6];
    std::memcpy(doubled, WORKED, sizeof doubled);
    doubled[1] *= 2.0;
    doubled[2] *= 2.0;
    tuner_start(true);
    observe_worked();
    offer(designed());
    Pid_law first{};
    ASSERT_TRUE(tuner_take(designed(), &first));
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(first, doubled); // counts the interval down
    Pid_law next{};
    EXPECT_FALSE(tuner_take(first, &next));
    std::vector<Retune_event> log = logged();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].outcome, RETUNE_REFUSED_PREDICTION);
    EXPECT_EQ(log[1].figure_old, 0.0) << "the model in force made the window";
    EXPECT_GT(log[1].figure_new, 0.0);
    EXPECT_EQ(log[1].before.k, first.k);
    observe_model(doubled, 0.2, WINDOW);
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(first, doubled);
    ASSERT_TRUE(tuner_take(first, &next));
    EXPECT_LT(next.k, first.k) << "twice the gain, less k";
    log = logged();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].outcome, RETUNE_APPLIED);
    EXPECT_EQ(log[2].figure_new, 0.0);
}

// A model on the move may replace constants no model made, not those of one that passed.
TEST_F(Tuner, OnceAModelIsInForceOnlyASettledOneIsSearched) {
    tuner_start(true);
    observe_worked();
    offer(designed(), WORKED, false);
    Pid_law first{};
    ASSERT_TRUE(tuner_take(designed(), &first));
    Pid_law moved = first;
    moved.k *= 2.0; // so that the model's own constants differ by more than the margin
    Pid_law next{};
    for (int period = 0; period < 3 * PERIODS_PER_SEARCH; ++period) {
        offer(moved, WORKED, false);
        EXPECT_FALSE(tuner_take(moved, &next)) << "period " << period;
    }
    offer(moved, WORKED, true);
    EXPECT_TRUE(tuner_take(moved, &next));
    EXPECT_EQ(next.k, first.k);
}

// A motor's model, 50 rev/s at full drive, its lag 0.3 s at 70 ms: unlike WORKED, whose top
// speed lies below the search's step (every law saturates alike), its constants matter.
constexpr double MOTOR[6] = {0.0, 50 * 0.2, 0.0, -0.8, 0.0, 0.0};

// The motor's gain up by `factor`.
std::vector<double> with_gain(double factor) {
    std::vector<double> m(MOTOR, MOTOR + 6);
    for (int i = 0; i < 3; ++i)
        m[i] *= factor;
    return m;
}

// The tuner's next search on `model` (its window shown first), offered with `law` in force.
bool next_search(const std::vector<double>& model, const Pid_law& law, Pid_law* next) {
    observe_model(model.data(), 0.2, WINDOW);
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        offer(law, model.data());
    return tuner_take(law, next);
}

// With its own constants in force and a model whose critical point moved a little, the search
// starts from those constants while they keep the bounds on it; a model that moved far or
// where they break a bound, or constants someone else set, get the full search. (Whether the
// guard then hands the constants over is its own matter: 8 % down, the model's constants are
// bolder than the model in force allows.)
TEST_F(Tuner, SearchesFromTheConstantsInForceWhileTheModelBarelyMoves) {
    struct Case {
        const char* name;
        double gain;     // of the model searched next
        double k_change; // of the constants in force against those handed over
        bool near;       // searched from the constants in force
    };
    const Case cases[] = {{"a model 8 % down, own constants", 0.92, 1.0, true},
                          {"a model 8 % up, own constants past |S| 1.6 on it", 1.08, 1.0, false},
                          {"a model 50 % down, own constants", 0.5, 1.0, false},
                          {"a model 8 % down, k changed by hand", 0.92, 0.7, false}};
    for (const Case& c : cases) {
        tuner_start(true);
        Pid_law first{};
        ASSERT_TRUE(next_search(with_gain(1.0), designed(), &first)) << c.name;
        Pid_law in_force = first;
        in_force.k *= c.k_change;
        const std::vector<double> model = with_gain(c.gain);
        const Critical crit = critical_of(model.data());
        Tuning_result expected{};
        if (c.near)
            ASSERT_EQ(tuning_optimise_near(model.data(), crit.K, crit.period, in_force, &expected),
                      0)
                << c.name;
        else
            ASSERT_EQ(tuning_optimise(model.data(), crit.K, crit.period, in_force, &expected), 0)
                << c.name;
        // Handed over or refused by the guard, the search's constants go to the log.
        const long entries = retune_log_count();
        Pid_law next{};
        next_search(model, in_force, &next);
        const std::vector<Retune_event> log = logged();
        ASSERT_EQ(long(log.size()), entries + 1) << c.name;
        EXPECT_EQ(log.back().after.k, expected.k) << c.name;
        EXPECT_EQ(log.back().after.Ti, expected.Ti) << c.name;
        EXPECT_EQ(log.back().after.Td, expected.Td) << c.name;
        EXPECT_EQ(log.back().after.Tt, expected.Tt) << c.name;
        EXPECT_EQ(log.back().search, c.near ? RETUNE_SHORT_SEARCH : RETUNE_FULL_SEARCH) << c.name;
        tuner_stop();
    }
}

// The rule's constants at 1.8 Kkrit make the loop unstable: refused, once while it repeats;
// at 0.1 Kkrit they keep the bounds and are handed over.
TEST_F(Tuner, RuleConstantsBeyondTheBoundsAreRefusedOnce) {
    const Critical c = critical_of(WORKED);
    tuner_start(true);
    observe_worked();
    Pid_law next{};
    for (int search = 0; search < 3; ++search) {
        for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
            tuner_offer({WORKED, c.K, c.period, designed(), TUNER_RULE, true, 1.8 * c.K, 1e3, 0.0});
        EXPECT_FALSE(tuner_take(designed(), &next));
    }
    std::vector<Retune_event> log = logged();
    ASSERT_EQ(log.size(), 1u) << "a refusal is told once while it repeats";
    EXPECT_EQ(log[0].outcome, RETUNE_REFUSED_BOUNDS);
    EXPECT_EQ(log[0].search, RETUNE_BY_RULE);
    EXPECT_NEAR(log[0].after.k, 1.8 * c.K, 1e-12);
    EXPECT_GT(log[0].figure_old, TUNING_MAX_SENSITIVITY);
    for (int period = 0; period < PERIODS_PER_SEARCH; ++period)
        tuner_offer({WORKED, c.K, c.period, designed(), TUNER_RULE, true, 0.1 * c.K, 2.0, 0.0});
    ASSERT_TRUE(tuner_take(designed(), &next));
    EXPECT_NEAR(next.k, 0.1 * c.K, 1e-12);
    EXPECT_EQ(next.Ti, 2.0);
    EXPECT_EQ(next.Td, 0.0);
    EXPECT_EQ(next.Tt, designed().Tt) << "a rule leaves Tt";
}

// The ring keeps the last RETUNE_LOG_SIZE entries; an older one reads as gone.
TEST_F(Tuner, LogKeepsTheLastEntriesAndSaysThem) {
    for (int i = 0; i < RETUNE_LOG_SIZE + 44; ++i)
        retune_log_add({double(i), RETUNE_APPLIED, {1, 2, 3, 4}, {5, 6, 7, 8}, 0.0, 0.0,
                        i % 2 ? RETUNE_SHORT_SEARCH : RETUNE_FULL_SEARCH});
    Retune_event e{};
    EXPECT_FALSE(retune_log_read(43, &e));
    ASSERT_TRUE(retune_log_read(44, &e));
    EXPECT_EQ(e.time, 44.0);
    EXPECT_FALSE(retune_log_read(RETUNE_LOG_SIZE + 44, &e));
    char text[160];
    retune_event_text(e, text, sizeof text);
    EXPECT_STREQ(text, " Adaptive-tune: k 1 -> 5, Ti 2 -> 6, Td 3 -> 7, Tt 4 -> 8 (full search)");
    ASSERT_TRUE(retune_log_read(45, &e));
    retune_event_text(e, text, sizeof text);
    EXPECT_STREQ(text, " Adaptive-tune: k 1 -> 5, Ti 2 -> 6, Td 3 -> 7, Tt 4 -> 8 (short search)");
    e.search = RETUNE_BY_RULE;
    retune_event_text(e, text, sizeof text);
    EXPECT_STREQ(text, " Adaptive-tune: k 1 -> 5, Ti 2 -> 6, Td 3 -> 7, Tt 4 -> 8");
    EXPECT_STREQ(retune_search_name(RETUNE_FULL_SEARCH + 1), "");
    EXPECT_STREQ(retune_search_name(-1), "");
    e.outcome = RETUNE_REFUSED_PREDICTION;
    e.figure_new = 0.25;
    e.figure_old = 0.125;
    retune_event_text(e, text, sizeof text);
    EXPECT_STREQ(text, " Adaptive-tune: kept k 1, Ti 2: the new model predicts the last seconds "
                       "worse (0.25 against 0.125 rev/s)");
    EXPECT_EQ(retune_event_text(e, text, 10), 9);
    EXPECT_STREQ(text, " Adaptive");
}

} // namespace

// The notice "ARX model settled": once per settling, not at every flicker of the model's flag
// while its critical point wanders within a few per cent.
#include "control/settle_notice.h"
#include "control/sys_model.h"

#include <gtest/gtest.h>

namespace {

struct Look {
    bool trained, settled;
    double Kkrit, Tkrit;
    bool told; // expected
};

Arx_snapshot snapshot_of(const Look& look) {
    Arx_snapshot s{};
    s.trained = look.trained;
    s.settled = look.settled;
    s.Kkrit = look.Kkrit;
    s.Tkrit = look.Tkrit;
    return s;
}

TEST(SettleNotice, OncePerSettling) {
    const Look looks[] = {
        {true, false, 0.100, 0.40, false}, // learning
        {true, true, 0.100, 0.40, true},   // settled: told
        {true, false, 0.101, 0.40, false}, // the flag flickers off ...
        {true, true, 0.104, 0.41, false},  // ... and on again 4 % and 2.5 % away: not news
        {true, true, 0.109, 0.43, false},  // 9 % and 7.5 % from the point told
        {true, false, 0.120, 0.40, false}, // the point moves 20 % away
        {true, true, 0.120, 0.40, true},   // and settles there: a new settling
        {true, true, 0.120, 0.40, false},  // still settled
        {true, true, 0.120, 0.45, true},   // Tkrit 12.5 % away while flagged: a new point
        {false, false, 0.0, 0.0, false},   // reset: no longer trained
        {true, true, 0.120, 0.45, true},   // settled again after the reset, at the same point
    };
    Settle_notice notice;
    int i = 0;
    for (const Look& look : looks) {
        EXPECT_EQ(settle_notice_due(&notice, snapshot_of(look)), look.told) << "look " << i;
        ++i;
    }
}

TEST(SettleNotice, NullNoticeTellsNothing) {
    EXPECT_FALSE(settle_notice_due(nullptr, snapshot_of({true, true, 0.1, 0.4, true})));
}

} // namespace

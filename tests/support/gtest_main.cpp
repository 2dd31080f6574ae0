// The tests' main: GoogleTest's own, plus one closing line for CTest. A run in which some
// tests were skipped and none failed says so, and CTest (SKIP_REGULAR_EXPRESSION in
// cmake/vantor_test.cmake) reports it as skipped instead of passed; a failure still fails.
// The run's folder (tests/support/run_dir.h) goes when it passed and is named when it failed.
#include <gtest/gtest.h>

#include "tests/support/run_dir.h"

#include <cstdio>

namespace {

class Skip_report : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        run_dir_close(unit.Passed());
        if (unit.skipped_test_count() > 0 && unit.Passed())
            std::printf("VANTOR: %d of %d tests skipped, none failed\n",
                        unit.skipped_test_count(), unit.total_test_count());
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new Skip_report);
    return RUN_ALL_TESTS();
}

// Makes every file write of this process fail for the length of one action.
#pragma once

#include "tests/support/file_size_limit.h"

template <typename Action> void with_writes_failing(Action action) {
    with_file_size_limit(0, action);
}

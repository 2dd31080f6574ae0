#include "tests/support/run_dir.h"

#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::once_flag made;
fs::path folder;

fs::path make_run_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const fs::path dir = base / ("vantor-test-" + std::to_string(random() % 1000000000000));
        std::error_code taken;
        if (fs::create_directory(dir, taken)) {
            // others may look in (a test reads as an unprivileged user), never write
            fs::permissions(dir,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
            return dir;
        }
        if (!fs::exists(dir)) throw fs::filesystem_error("no folder for the tests", dir, taken);
    }
}

} // namespace

fs::path run_dir() {
    std::call_once(made, [] { folder = make_run_dir(); });
    return folder;
}

fs::path test_case_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // A test repeated in one run finds its earlier tree; one that Wine cannot remove (deeper
    // than MAX_PATH) gives way to a new folder, so the repeat starts as clean as the first.
    fs::path dir = run_dir() / name;
    std::error_code failed;
    fs::remove_all(dir, failed);
    for (int n = 2; failed; ++n) {
        failed.clear();
        dir = run_dir() / (name + "-" + std::to_string(n));
        fs::remove_all(dir, failed);
    }
    fs::create_directories(dir);
    return dir;
}

void run_dir_close(bool passed) {
    if (folder.empty()) return;
    std::error_code ignored;
    if (passed)
        fs::remove_all(folder, ignored);
    else
        std::printf("VANTOR: the tests' files are kept in %s\n", folder.string().c_str());
}

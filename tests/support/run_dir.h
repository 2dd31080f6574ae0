// Folders for a test program's files. Each run of a program gets one of its own in the
// system's temporary directory, named at random as mkdtemp names one and writable by its
// owner only, so that two users, two runs or two programs at once never meet in a folder;
// the main removes it when the run ends with no failure and names it when a test failed.
// Called from the tests' threads; the folder is made once, on the first call.
#pragma once

#include <filesystem>

std::filesystem::path run_dir();

// A fresh, empty folder inside run_dir() for the GoogleTest test that is running.
std::filesystem::path test_case_dir();

// At the run's end: removes run_dir() if it was made and `passed`, else says where it is.
void run_dir_close(bool passed);

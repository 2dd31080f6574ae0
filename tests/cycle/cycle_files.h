// Helpers of the cycle tests: a private folder per test and the recording read back as
// lines (split at CR LF, so a bare LF stays inside a line and shows up as a mismatch).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::filesystem::path cycle_test_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "vantor-cycle";
    std::filesystem::path dir = base / name;
    // Wine cannot remove a tree deeper than MAX_PATH that an earlier run left behind: the
    // test then takes a new folder, so a second run starts as clean as the first.
    std::error_code failed;
    std::filesystem::remove_all(dir, failed);
    for (int n = 2; failed; ++n) {
        failed.clear();
        dir = base / (name + "-" + std::to_string(n));
        std::filesystem::remove_all(dir, failed);
    }
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    const std::string text = read_bytes(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start)); // unterminated rest
    return lines;
}

// Field `index` (0-based) of a ";"-separated line; "<missing>" past the last field.
inline std::string csv_field(const std::string& line, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find(';', start);
        if (start == std::string::npos) return "<missing>";
        ++start;
    }
    return line.substr(start, line.find(';', start) - start);
}

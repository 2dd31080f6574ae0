// Helpers of the cycle tests: a private folder per test (test_case_dir) and the recording read
// back as lines (split at CR LF, so a bare LF stays inside a line and shows up as a mismatch).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_dir.h"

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

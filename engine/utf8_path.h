// File paths from and to UTF-8 text. The program keeps paths as UTF-8 text (what Qt hands
// over); these turn them into paths and open files by them so that a folder with a non-ASCII
// name works on every platform (on Windows the narrow C calls would read the text in the
// local code page instead).
//
// Threads: any; nothing is shared.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

std::filesystem::path utf8_path(const std::string& text);
std::string utf8_text(const std::filesystem::path& path);

// std::fopen by a path, with fopen's modes ("rb", "wb", ...); null when it fails.
std::FILE* path_fopen(const std::filesystem::path& path, const char* mode);
// Creates `path` for binary writing; null when it fails or the file already exists.
std::FILE* path_create_new(const std::filesystem::path& path);

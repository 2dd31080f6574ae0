/*
 * Converts between UTF-8 strings and filesystem paths and opens files by path, with one pair of
 * open functions for Windows and another for the other platforms.
 */
#include "engine/utf8_path.h"

#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

std::filesystem::path utf8_path(const std::string& text) {
    // The char8_t string makes the path constructor read the bytes as UTF-8; from a plain
    // std::string it would assume the platform's narrow encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32

std::FILE* path_fopen(const std::filesystem::path& path, const char* mode) {
    if (mode == nullptr) return nullptr;
    // Widening char by char is enough because fopen modes are plain ASCII.
    const std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
}

// The C runtime's fopen knows no "x"; the exclusive create goes through _wopen.
std::FILE* path_create_new(const std::filesystem::path& path) {
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    // _fdopen takes over the descriptor only when it succeeds, so on failure it is closed here.
    if (file == nullptr) _close(fd);
    return file;
}

#else

std::FILE* path_fopen(const std::filesystem::path& path, const char* mode) {
    return mode == nullptr ? nullptr : std::fopen(path.c_str(), mode);
}

std::FILE* path_create_new(const std::filesystem::path& path) {
    // With "x" the check for an existing file and the creation are one step, so no other process
    // can create the file in between.
    return std::fopen(path.c_str(), "wbx");
}

#endif

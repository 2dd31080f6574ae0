// The bitmap export's file side, free of Qt: the file-name rule and the 24-bit BMP writer.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "engine/utf8_path.h"
#include "plot/graph.h"

namespace {

constexpr size_t FILE_HEADER_BYTES = 14;
constexpr size_t INFO_HEADER_BYTES = 40;
constexpr size_t HEADER_BYTES = FILE_HEADER_BYTES + INFO_HEADER_BYTES;

// Low byte first whatever the host's byte order, as BMP wants it: 0x1234 is stored as 34 12.
void put_u16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    put_u16(at, value & 0xFFFFu);
    put_u16(at + 2, value >> 16);
}

bool is_separator(char c) {
#ifdef _WIN32
    // The colon counts too, so that in "C:plot" the name starts after the drive.
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool write_file(const std::filesystem::path& path, const uint8_t* bytes, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a write that fails only then still shows in the state tested
    // next.
    file.close();
    return !file.fail();
}

} // namespace

std::string graph_bmp_name(const std::string& chosen) {
    size_t name_start = chosen.size();
    while (name_start > 0 && !is_separator(chosen[name_start - 1]))
        --name_start;
    // The last dot may belong to a directory: in "a.b/plot" it lies before name_start, so the
    // result is "a.b/plot.bmp". "plot.png" becomes "plot.png.bmp".
    const size_t dot = chosen.rfind('.');
    const bool has_bmp_extension =
        dot != std::string::npos && dot >= name_start && lower(chosen.substr(dot)) == ".bmp";
    return has_bmp_extension ? chosen : chosen + ".bmp";
}

size_t graph_bmp_size(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Rounds up to a multiple of 4: a width of 5 takes 15 bytes, padded to 16, so 5 x 2 pixels
    // make 54 + 32 = 86 bytes.
    const size_t row_bytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const size_t limit = std::numeric_limits<uint32_t>::max() - HEADER_BYTES; // 32-bit file size
    // Dividing the limit instead of multiplying the row keeps the test itself from overflowing.
    if (row_bytes > limit / static_cast<size_t>(height)) return 0;
    return HEADER_BYTES + row_bytes * static_cast<size_t>(height);
}

int graph_bmp_encode(const uint8_t* rgb, int width, int height, int stride, uint8_t* out,
                     size_t out_size) {
    const size_t file_bytes = graph_bmp_size(width, height);
    if (rgb == nullptr || out == nullptr || file_bytes == 0 || out_size < file_bytes ||
        stride < 3 * width)
        return 1;
    const size_t row_bytes = (file_bytes - HEADER_BYTES) / static_cast<size_t>(height);
    // Zeroes the row padding and the header fields not set below, so the output depends on the
    // arguments alone.
    std::memset(out, 0, file_bytes);
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out + 2, static_cast<uint32_t>(file_bytes));
    put_u32(out + 10, static_cast<uint32_t>(HEADER_BYTES)); // pixels start
    uint8_t* info = out + FILE_HEADER_BYTES;
    put_u32(info, INFO_HEADER_BYTES);
    put_u32(info + 4, static_cast<uint32_t>(width));
    put_u32(info + 8, static_cast<uint32_t>(height)); // positive: bottom row first
    put_u16(info + 12, 1);                            // planes
    put_u16(info + 14, 24);                           // bits per pixel
    put_u32(info + 16, 0);                            // BI_RGB
    put_u32(info + 20, static_cast<uint32_t>(file_bytes - HEADER_BYTES));
    for (int r = 0; r < height; ++r) {
        // The file's row 0 is the image's last row. Source rows advance by the caller's stride,
        // file rows by the padded length.
        const uint8_t* src = rgb + static_cast<size_t>(height - 1 - r) * stride;
        uint8_t* dst = out + HEADER_BYTES + static_cast<size_t>(r) * row_bytes;
        for (int c = 0; c < width; ++c, src += 3, dst += 3) {
            // BMP stores blue first, so red and blue change places.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return 0;
}

int graph_bmp_save(const char* path, const uint8_t* rgb, int width, int height, int stride) {
    const size_t size = graph_bmp_size(width, height);
    if (path == nullptr || *path == '\0' || rgb == nullptr || size == 0 || stride < 3 * width)
        return 1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) return 2;
    // The checks above cover those of the encoder, so its result is not looked at.
    graph_bmp_encode(rgb, width, height, stride, bytes.get(), size);
    const std::filesystem::path target = utf8_path(path);
    // Lying in the target's own directory, the temporary file can be renamed without crossing file
    // systems.
    const std::filesystem::path temporary = utf8_path(std::string(path) + ".part");
    std::error_code error;
    if (!write_file(temporary, bytes.get(), size)) {
        std::filesystem::remove(temporary, error);
        return 3;
    }
    // The rename replaces an existing target, and happens only after the whole bitmap has been
    // written and closed.
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // Reuses `error` just to keep remove from throwing; the answer is 3 whether or not the
        // removal works.
        std::filesystem::remove(temporary, error);
        return 3;
    }
    return 0;
}

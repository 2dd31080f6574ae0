// The export's file side: the name rule and the 24-bit BMP bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plot/graph.h"
#include "tests/support/run_dir.h"

namespace {

// Puts four bytes together lowest first, so 0x4E 0 0 0 reads as 78. The top byte is widened to
// unsigned before its shift because a value of 0x80 or more moved up 24 places would not fit a
// signed int. The index is not checked: the caller must have at + 3 inside the vector.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// 3 x 2 pixels, R G B each, rows 10 bytes apart (one byte of slack after each row).
const std::vector<uint8_t> PIXELS = {
    0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33, 0xEE, // top row
    0x41, 0x42, 0x43, 0x51, 0x52, 0x53, 0x61, 0x62, 0x63, 0xEE, // bottom row
};

// The buffer starts as 0xCC, not zero, so a header or padding byte that the encoder skips shows up
// as a mismatch instead of passing for a written 0.
std::vector<uint8_t> encode_small() {
    std::vector<uint8_t> out(graph_bmp_size(3, 2), 0xCC);
    EXPECT_EQ(graph_bmp_encode(PIXELS.data(), 3, 2, 10, out.data(), out.size()), 0);
    return out;
}

// A file that cannot be opened yields an empty vector, which then fails the comparison with the
// encoded bytes. Binary mode keeps line-end translation from altering pixel bytes.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Bmp, Headers) {
    const std::vector<uint8_t> b = encode_small();
    // Fatal on a wrong size, since the reads below index without a bounds check.
    ASSERT_EQ(b.size(), 54u + 2 * 12); // rows of 9 bytes padded to 12
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32_at(b, 2), b.size());
    EXPECT_EQ(u32_at(b, 6), 0u);   // reserved
    EXPECT_EQ(u32_at(b, 10), 54u); // pixel offset
    EXPECT_EQ(u32_at(b, 14), 40u); // BITMAPINFOHEADER
    EXPECT_EQ(u32_at(b, 18), 3u);
    EXPECT_EQ(u32_at(b, 22), 2u); // positive height: bottom-up
    EXPECT_EQ(u16_at(b, 26), 1);
    EXPECT_EQ(u16_at(b, 28), 24);
    EXPECT_EQ(u32_at(b, 30), 0u); // BI_RGB
    // Size of the pixel data alone: 2 rows of 12 bytes, padding counted, the 54 header bytes not.
    EXPECT_EQ(u32_at(b, 34), 24u);
    // The last four header fields, at 38, 42, 46 and 50, are all zero.
    for (size_t at = 38; at < 54; at += 4)
        EXPECT_EQ(u32_at(b, at), 0u) << at;
}

TEST(Bmp, PixelsBottomUpInBlueGreenRedWithZeroPadding) {
    const std::vector<uint8_t> b = encode_small();
    const std::vector<uint8_t> rows(b.begin() + 54, b.end());
    // The first pixel of the bottom row, 0x41 0x42 0x43, comes out as 0x43 0x42 0x41. The slack
    // byte 0xEE of the source rows must not turn up in the padding.
    const std::vector<uint8_t> expected = {
        0x43, 0x42, 0x41, 0x53, 0x52, 0x51, 0x63, 0x62, 0x61, 0, 0, 0, // bottom row first
        0x13, 0x12, 0x11, 0x23, 0x22, 0x21, 0x33, 0x32, 0x31, 0, 0, 0,
    };
    EXPECT_EQ(rows, expected);
}

TEST(Bmp, RowsAlreadyAlignedGetNoPadding) {
    // 4 pixels take 12 bytes, already a multiple of 4; a single pixel takes 3 and is padded to 4.
    EXPECT_EQ(graph_bmp_size(4, 3), 54u + 3 * 12);
    EXPECT_EQ(graph_bmp_size(1, 1), 54u + 4);
}

TEST(Bmp, BadArguments) {
    std::vector<uint8_t> out(graph_bmp_size(3, 2));
    EXPECT_EQ(graph_bmp_size(0, 2), 0u);
    EXPECT_EQ(graph_bmp_size(3, -1), 0u);
    EXPECT_EQ(graph_bmp_size(1 << 30, 1 << 30), 0u); // beyond the 32-bit file size
    EXPECT_EQ(graph_bmp_encode(nullptr, 3, 2, 10, out.data(), out.size()), 1);
    EXPECT_EQ(graph_bmp_encode(PIXELS.data(), 3, 2, 10, nullptr, out.size()), 1);
    // One byte short of the 78 needed is refused.
    EXPECT_EQ(graph_bmp_encode(PIXELS.data(), 3, 2, 10, out.data(), out.size() - 1), 1);
    // A row of 3 pixels needs 9 bytes, so rows 8 apart would overlap.
    EXPECT_EQ(graph_bmp_encode(PIXELS.data(), 3, 2, 8, out.data(), out.size()), 1); // stride
    // A null or empty name counts as a bad argument, 1, apart from the 3 returned when the file
    // cannot be written.
    EXPECT_EQ(graph_bmp_save(nullptr, PIXELS.data(), 3, 2, 10), 1);
    EXPECT_EQ(graph_bmp_save("", PIXELS.data(), 3, 2, 10), 1);
}

struct NameCase {
    const char* chosen;
    const char* written;
};

class BmpName : public ::testing::TestWithParam<NameCase> {};

// An ending .bmp in any letter case is kept as typed; after anything else .bmp is appended, never
// put in place of another extension.
TEST_P(BmpName, ExtensionRule) {
    EXPECT_EQ(graph_bmp_name(GetParam().chosen), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpName,
                         ::testing::Values(NameCase{"/tmp/shot", "/tmp/shot.bmp"},
                                           NameCase{"/tmp/shot.bmp", "/tmp/shot.bmp"},
                                           NameCase{"/tmp/shot.BmP", "/tmp/shot.BmP"},
                                           NameCase{"/tmp/shot.png", "/tmp/shot.png.bmp"},
                                           NameCase{"/tmp/shot.", "/tmp/shot..bmp"},
                                           NameCase{"/tmp/shot.bmp.txt", "/tmp/shot.bmp.txt.bmp"},
                                           NameCase{"/tmp/v1.bmp/shot",
                                                    "/tmp/v1.bmp/shot.bmp"}, // dot in a folder
                                           NameCase{"", ".bmp"}));

class BmpFile : public ::testing::Test {
  protected:
    // The entry counts in the tests below hold only if this directory starts out empty.
    void SetUp() override {
        dir = test_case_dir();
    }
    std::filesystem::path dir;
};

TEST_F(BmpFile, SavedFileHoldsTheEncodedBytesAndNoLeftovers) {
    const auto path = dir / "shot.bmp";
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the save has to replace them.
    std::ofstream(path) << "older contents";
    ASSERT_EQ(graph_bmp_save(path.string().c_str(), PIXELS.data(), 3, 2, 10), 0);
    EXPECT_EQ(read_file(path), encode_small());
    // One entry means that no helper file stays beside the saved one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(BmpFile, UnwritableTargetsFailAndLeaveNothing) {
    const auto missing_folder = dir / "missing" / "shot.bmp";
    // The save does not create the missing parent folder.
    EXPECT_EQ(graph_bmp_save(missing_folder.string().c_str(), PIXELS.data(), 3, 2, 10), 3);
    EXPECT_FALSE(std::filesystem::exists(missing_folder));
    const auto folder = dir / "taken.bmp"; // a folder where the file should go
    std::filesystem::create_directory(folder);
    EXPECT_EQ(graph_bmp_save(folder.string().c_str(), PIXELS.data(), 3, 2, 10), 3);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The one entry is the folder made above, still in place after the failed save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace

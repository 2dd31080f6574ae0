// Files in a folder with a non-ASCII name: config.ini, rec.csv and an exported bitmap, each
// reached by the UTF-8 text the window hands over (on Windows the C library would read that
// text in the local code page and miss the folder).
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "app/ini_file.h"
#include "engine/recording.h"
#include "engine/utf8_path.h"
#include "control/regulator.h"
#include "plot/graph.h"
#include "tests/cycle/cycle_files.h"

namespace {

namespace fs = std::filesystem;

// "Jiří Šťastný" as UTF-8 bytes, and the same name as the compiler encodes it.
const std::string NAME_BYTES = "Ji\xC5\x99\xC3\xAD \xC5\xA0\xC5\xA5\x61stn\xC3\xBD";
const std::u8string NAME = u8"Ji\u0159\u00ED \u0160\u0165astn\u00FD";

class Utf8Paths : public testing::Test {
  protected:
    void SetUp() override {
        folder = test_case_dir() / NAME;
        fs::create_directories(folder);
        folder_text = utf8_text(folder);
        rec_close();
        rec_state.store(REC_IDLE);
        rec_take_news(nullptr);
        reg_init(70);
    }
    void TearDown() override { rec_close(); }

    fs::path folder;
    std::string folder_text; // as the window hands it over
};

TEST(Utf8PathText, RoundTripsAndMatchesTheCompilersEncoding) {
    EXPECT_EQ(utf8_path(NAME_BYTES), fs::path(NAME));
    EXPECT_EQ(utf8_text(fs::path(NAME)), NAME_BYTES);
    for (const std::string& text : {std::string(), std::string("plain/rec.csv"), NAME_BYTES,
                                    NAME_BYTES + "/config.ini"})
        EXPECT_EQ(utf8_text(utf8_path(text)), text);
}

TEST_F(Utf8Paths, ConfigIniIsWrittenAndReadBack) {
    const std::string path = utf8_text(utf8_path(folder_text) / "config.ini");
    IniFile* written = ini_from_text("[Vantor]\n", path);
    ini_write_int(written, "Vantor", "period", 85);
    EXPECT_EQ(ini_save(written), INI_SAVED);
    ini_free(written);
    ASSERT_TRUE(fs::is_regular_file(folder / "config.ini"));

    IniFile* read = ini_open(path);
    EXPECT_TRUE(read->loaded);
    EXPECT_EQ(ini_read_int(read, "Vantor", "period", 0), 85);
    ini_free(read);
}

TEST_F(Utf8Paths, RecordingIsCreatedThere) {
    rec_set_path(folder_text);
    EXPECT_EQ(utf8_path(rec_get_path()), folder / "rec.csv");
    rec_start_writer();
    rec_button(1);
    rec_step(0.25, 30.0, 29.5, 29.75);
    ASSERT_TRUE(rec_sync(10000));
    EXPECT_TRUE(rec_file_open());
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);
    EXPECT_EQ(read_lines(folder / "rec.csv").size(), 3u); // two header lines and one period
}

TEST_F(Utf8Paths, BitmapIsExportedThere) {
    const uint8_t rgb[2 * 3] = {255, 0, 0, 0, 0, 255};
    const std::string path = utf8_text(utf8_path(folder_text) / "speed.bmp");
    ASSERT_EQ(graph_bmp_save(path.c_str(), rgb, 2, 1, 6), 0);
    std::error_code error;
    EXPECT_EQ(fs::file_size(folder / "speed.bmp", error), graph_bmp_size(2, 1));
}

TEST_F(Utf8Paths, CreateNewRefusesAFileThatExists) {
    const fs::path file = folder / "new.tmp";
    std::FILE* created = path_create_new(file);
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    EXPECT_EQ(path_create_new(file), nullptr);
    EXPECT_EQ(path_fopen(folder / "missing.ini", "rb"), nullptr);
    EXPECT_EQ(path_fopen(file, nullptr), nullptr);
}

} // namespace

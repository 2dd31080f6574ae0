#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/rec_writer.h"
#include "engine/recording.h"
#include "control/regulator.h"
#include "tests/cycle/cycle_files.h"
#include "tests/support/file_size_limit.h"

namespace {

const std::string HEADER = "t;duty;w;y;y_pred\r\ns;%;Hz;Hz;Hz\r\n";

// The writer has seconds for what takes it microseconds: a bound against a hang only.
constexpr int SYNC_MS = 10000;

// Every line stepped so far is in the file (the writer thread has caught up).
#define SYNCED() ASSERT_TRUE(rec_sync(SYNC_MS)) << "the writer did not catch up"

class Recording : public testing::Test {
  protected:
    void SetUp() override {
        dir = test_case_dir();
        rec_close();
        rec_state.store(REC_IDLE);
        while (rec_take_news(nullptr) != REC_NEWS_NONE) {
        }
        rec_set_path(dir.string());
        rec_start_writer();
        reg_init(70);
    }
    void TearDown() override { rec_close(); }

    std::filesystem::path file() const { return dir / "rec.csv"; }

    std::filesystem::path dir;
};

TEST_F(Recording, StartAndOneStepGiveHeaderAndFirstLine) {
    rec_button(1);
    EXPECT_EQ(rec_state.load(), REC_START_REQUEST);
    rec_step(0.25, 30.0, 29.5, 29.75);

    EXPECT_EQ(rec_state.load(), REC_RECORDING);
    SYNCED();
    ASSERT_TRUE(rec_file_open());
    // Read while the file is still open: once synced, the line must be on disk.
    EXPECT_EQ(read_bytes(file()), HEADER + "0.000000;0.250000;30.000000;29.500000;29.750000\r\n");
}

TEST_F(Recording, TimeColumnAdvancesByThePeriodAndEachLineIsFlushed) {
    rec_button(1);
    const char* times[] = {"0.000000", "0.070000", "0.140000", "0.210000"};
    for (int i = 0; i < 4; ++i) {
        rec_step(0.5, 25.0, 24.0, 24.5);
        SYNCED();
        const std::vector<std::string> lines = read_lines(file());
        ASSERT_EQ(lines.size(), 3u + i) << "line " << i << " not flushed";
        EXPECT_EQ(csv_field(lines.back(), 0), times[i]);
    }
}

TEST_F(Recording, TimeFollowsThePeriodInForceAtEachLine) {
    reg_init(50);
    rec_button(1);
    rec_step(0, 0, 0, 0);
    reg_init(100);
    rec_step(0, 0, 0, 0);
    rec_step(0, 0, 0, 0);
    SYNCED();
    const std::vector<std::string> lines = read_lines(file());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(csv_field(lines[2], 0), "0.000000");
    EXPECT_EQ(csv_field(lines[3], 0), "0.050000");
    EXPECT_EQ(csv_field(lines[4], 0), "0.150000");
}

struct Number_case {
    double value;
    const char* text;
};

class Recording_numbers : public Recording, public testing::WithParamInterface<Number_case> {};

TEST_P(Recording_numbers, FixedPointWithSixDecimals) {
    rec_button(1);
    rec_step(GetParam().value, 0.0, 0.0, 0.0);
    SYNCED();
    const std::vector<std::string> lines = read_lines(file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string("0.000000;") + GetParam().text + ";0.000000;0.000000;0.000000");
}

INSTANTIATE_TEST_SUITE_P(Values, Recording_numbers,
                         testing::Values(Number_case{-0.5, "-0.500000"},
                                         Number_case{0.1234564, "0.123456"},
                                         Number_case{0.1234566, "0.123457"},
                                         Number_case{1234567.25, "1234567.250000"},
                                         Number_case{1e20, "100000000000000000000.000000"}));

// A comma locale must not turn the decimal point into a comma. Debian ships few locales by
// default; the build makes de_DE.UTF-8 for this test where it can (tests/cycle/CMakeLists.txt),
// and the test runs wherever one of these exists.
TEST_F(Recording, PointWhateverTheNumericLocale) {
    const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                                   "cs_CZ.UTF-8", "de_DE",      "German_Germany.1252"};
    const char* found = nullptr;
    for (const char* name : comma_locales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma: install the Debian package locales, "
                        "then configure again (the build makes de_DE.UTF-8 for this test)";
    rec_button(1);
    rec_step(0.5, 25.0, 24.0, 24.5);
    SYNCED();
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(read_lines(file()).at(2), "0.000000;0.500000;25.000000;24.000000;24.500000")
        << "under " << found;
}

TEST_F(Recording, ReleaseThenPressBeforeTheNextStepStartsANewFile) {
    rec_button(1);
    rec_step(0.1, 0, 0, 0);
    rec_step(0.2, 0, 0, 0);
    rec_button(0);
    EXPECT_EQ(rec_state.load(), REC_STOP_REQUEST);
    rec_button(1);
    rec_step(0.3, 0, 0, 0);

    EXPECT_EQ(rec_state.load(), REC_RECORDING);
    SYNCED();
    EXPECT_EQ(read_bytes(file()), HEADER + "0.000000;0.300000;0.000000;0.000000;0.000000\r\n");
}

TEST_F(Recording, PressWhileStoppedCreatesNoFileUntilAStep) {
    rec_button(1);
    SYNCED();
    EXPECT_FALSE(std::filesystem::exists(file()));
    rec_step(0, 0, 0, 0);
    SYNCED();
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(Recording, ReleaseClosesAtTheNextStepAndWritesNoMore) {
    rec_button(1);
    rec_step(0.1, 0, 0, 0);
    rec_button(0);
    rec_step(0.2, 0, 0, 0);
    EXPECT_EQ(rec_state.load(), REC_IDLE);
    SYNCED();
    EXPECT_FALSE(rec_file_open());
    rec_step(0.3, 0, 0, 0);
    SYNCED();
    EXPECT_EQ(read_lines(file()).size(), 3u);
}

// Release with nothing recording: an idle state stays idle, and a start request that no
// step has taken up yet is withdrawn, so no file appears while the button is up.
TEST_F(Recording, ReleaseWithoutAFileLeavesNoRecordingBehind) {
    rec_button(0);
    EXPECT_EQ(rec_state.load(), REC_IDLE);

    rec_button(1);
    rec_button(0);
    rec_step(0, 0, 0, 0);
    EXPECT_EQ(rec_state.load(), REC_IDLE);
    SYNCED();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Recording, StartTruncatesAnExistingFile) {
    std::ofstream(file()) << "old content that is longer than a header and one line of data\n"
                          << std::string(500, 'x');
    rec_button(1);
    rec_step(1, 2, 3, 4);
    SYNCED();
    EXPECT_EQ(read_bytes(file()), HEADER + "0.000000;1.000000;2.000000;3.000000;4.000000\r\n");
}

TEST_F(Recording, UncreatableFileIsReportedOnceAndRetriedAtTheNextPress) {
    rec_set_path((dir / "no such folder").string());
    rec_button(1);
    rec_step(0.5, 0, 0, 0);
    EXPECT_EQ(rec_state.load(), REC_RECORDING);
    SYNCED();
    EXPECT_FALSE(rec_file_open());
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_CANNOT_CREATE);
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);
    rec_step(0.5, 0, 0, 0); // still nothing to write into, nothing new to report
    SYNCED();
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);

    std::filesystem::create_directory(dir / "no such folder");
    rec_button(1);
    rec_step(0.5, 0, 0, 0);
    SYNCED();
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);
    EXPECT_EQ(read_lines(dir / "no such folder" / "rec.csv").size(), 3u);
}

// Every line of the file has five fields and its CR LF; the time column, in periods of
// 70 ms, read back as whole periods.
std::vector<int> periods_in(const std::filesystem::path& path) {
    const std::string text = read_bytes(path);
    EXPECT_EQ(text.compare(0, HEADER.size(), HEADER), 0);
    EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << "a torn last line";
    std::vector<int> periods;
    const std::vector<std::string> lines = read_lines(path);
    for (size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(csv_field(lines[i], 4) != "<missing>" && csv_field(lines[i], 5) == "<missing>",
                  true)
            << "line " << i << ": " << lines[i];
        periods.push_back(static_cast<int>(std::lround(std::stod(csv_field(lines[i], 0)) / 0.07)));
    }
    return periods;
}

// A disk that fills up mid-way and is freed again: the file size limit lets half a line
// through, then nothing; the lines of those periods are missing, never torn, and counted.
TEST_F(Recording, AFullDiskLeavesOnlyWholeLinesAndCountsTheMissingPeriods) {
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    rec_button(1);
    for (int i = 0; i < 3; ++i)
        rec_step(0.5, 25.0, 24.0, 24.5);
    SYNCED();
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);
    const auto full_at = std::filesystem::file_size(file()) + 20; // room for 20 more bytes
    with_file_size_limit(full_at, [] {
        for (int i = 0; i < 4; ++i)
            rec_step(0.5, 25.0, 24.0, 24.5);
        SYNCED();
        EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_WRITE_FAILED);
        EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE); // told once
    });
    for (int i = 0; i < 2; ++i)
        rec_step(0.5, 25.0, 24.0, 24.5);
    int64_t missing = -1;
    SYNCED();
    EXPECT_EQ(rec_take_news(&missing), REC_NEWS_RECOVERED);
    EXPECT_EQ(missing, 4);
    EXPECT_EQ(periods_in(file()), (std::vector<int>{0, 1, 2, 7, 8}));
}

// Full from the start: not even the header fits. The file stays empty and that is told; once
// there is room the header comes with the next line.
TEST_F(Recording, AFullDiskAtTheStartIsToldAndTheHeaderComesLater) {
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    with_file_size_limit(0, [] {
        rec_button(1);
        rec_step(0.5, 25.0, 24.0, 24.5);
        rec_step(0.5, 25.0, 24.0, 24.5);
        SYNCED();
    });
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_WRITE_FAILED);
    EXPECT_EQ(std::filesystem::file_size(file()), 0u);
    rec_step(0.5, 25.0, 24.0, 24.5);
    int64_t missing = -1;
    SYNCED();
    EXPECT_EQ(rec_take_news(&missing), REC_NEWS_RECOVERED);
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(periods_in(file()), (std::vector<int>{2}));
}

TEST_F(Recording, ANewRecordingStartsWithNothingMissing) {
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    with_file_size_limit(0, [] {
        rec_button(1);
        rec_step(0.5, 25.0, 24.0, 24.5);
        SYNCED();
    });
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_WRITE_FAILED);
    rec_button(1);
    rec_step(0.5, 25.0, 24.0, 24.5);
    int64_t missing = -1;
    SYNCED();
    EXPECT_EQ(rec_take_news(&missing), REC_NEWS_RECOVERED);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(periods_in(file()), (std::vector<int>{0}));
}

// A writer that does not keep up: the queue fills, the steps go on without waiting, and the
// periods that found it full are dropped, counted and told once; the time column shows the gap.
TEST_F(Recording, AFullQueueDropsPeriodsCountsThemAndNeverWaits) {
    rec_close(); // no writer thread: the rows stay in the queue
    rec_button(1);
    const int steps = static_cast<int>(REC_QUEUE_ROWS) + 10;
    for (int i = 0; i < steps; ++i)
        rec_step(0.5, 25.0, 24.0, 24.5);
    // The begin takes one place, REC_QUEUE_ROWS - 1 lines the others: 11 periods dropped.
    int64_t dropped = -1;
    EXPECT_EQ(rec_take_news(&dropped), REC_NEWS_DROPPED);
    EXPECT_EQ(dropped, 11);
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);

    rec_start_writer();
    SYNCED();
    rec_step(0.5, 25.0, 24.0, 24.5);
    SYNCED();
    EXPECT_EQ(rec_take_news(nullptr), REC_NEWS_NONE);
    const std::vector<int> periods = periods_in(file());
    ASSERT_EQ(periods.size(), REC_QUEUE_ROWS);
    EXPECT_EQ(periods[0], 0);
    EXPECT_EQ(periods[REC_QUEUE_ROWS - 2], static_cast<int>(REC_QUEUE_ROWS) - 2);
    EXPECT_EQ(periods.back(), steps);
}

// The control step leaves the file to the writer: with no writer running, steps create
// nothing; once one runs, every queued line is written, in order.
TEST_F(Recording, TheStepOnlyQueuesAndTheWriterCreatesAndWrites) {
    rec_close();
    rec_button(1);
    for (int i = 0; i < 3; ++i)
        rec_step(0.25 * i, 25.0, 24.0, 24.5);
    EXPECT_FALSE(std::filesystem::exists(file()));
    rec_start_writer();
    SYNCED();
    EXPECT_EQ(read_bytes(file()), HEADER + "0.000000;0.000000;25.000000;24.000000;24.500000\r\n"
                                           "0.070000;0.250000;25.000000;24.000000;24.500000\r\n"
                                           "0.140000;0.500000;25.000000;24.000000;24.500000\r\n");
}

// Stopping writes every queued line before the file is closed: a release (taken at the next
// step) with the writer running, and the engine's close with all lines still queued.
TEST_F(Recording, StoppingWritesEveryQueuedLineBeforeClosing) {
    for (const bool writer_running : {true, false}) {
        if (!writer_running) rec_close();
        std::filesystem::remove(file());
        rec_button(1);
        for (int i = 0; i < 1000; ++i)
            rec_step(0.5, 25.0, 24.0, 24.5);
        if (writer_running) {
            rec_button(0);
            rec_step(0.5, 25.0, 24.0, 24.5);
            SYNCED();
        } else {
            rec_close();
        }
        EXPECT_FALSE(rec_file_open());
        const std::vector<int> periods = periods_in(file());
        ASSERT_EQ(periods.size(), 1000u) << "writer running: " << writer_running;
        EXPECT_EQ(periods.back(), 999);
    }
}

TEST_F(Recording, PathOfAnyLength) {
    std::filesystem::path deep = dir;
    for (int i = 0; i < 4; ++i)
        deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    rec_set_path(deep.string());
    EXPECT_EQ(rec_get_path(), (deep / "rec.csv").string());
    EXPECT_GT(rec_get_path().size(), 400u);
    rec_button(1);
    rec_step(0, 0, 0, 0);
    SYNCED();
    EXPECT_EQ(read_lines(deep / "rec.csv").size(), 3u);
}

TEST_F(Recording, PathFromAnEmptyFolderIsTheBareFileName) {
    rec_set_path("");
    EXPECT_EQ(rec_get_path(), "rec.csv");
}

TEST_F(Recording, CloseEndsTheFileAndIsHarmlessWithNothingOpen) {
    rec_button(1);
    rec_step(0, 0, 0, 0);
    rec_close();
    EXPECT_FALSE(rec_file_open());
    rec_close();
    EXPECT_FALSE(rec_file_open());
    rec_step(0, 0, 0, 0); // state 2 without a file: nothing written
    SYNCED();
    EXPECT_EQ(read_lines(file()).size(), 3u);
}

} // namespace

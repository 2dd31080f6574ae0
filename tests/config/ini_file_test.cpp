// The settings file module: what it reads, what it keeps, how it writes back.
#include "app/ini_file.h"
#include "tests/config/write_failure.h"
#include "tests/support/run_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF bytes as they are on disk, which the exact comparisons below depend
// on. A file that can't be opened gives the same empty string as an empty one.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the caller opens it again. An existing file is truncated first.
    std::ofstream(p, std::ios::binary) << text;
}

// Ties the handle from ini_from_text to a scope, so a failed ASSERT that leaves the test early
// still frees it. The path is only a placeholder, as the tests built on this struct don't save.
struct IniText {
    explicit IniText(std::string_view text) : ini(ini_from_text(text, "unused.ini")) {}
    ~IniText() { ini_free(ini); }
    IniFile* ini;
};

class IniDir : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test_case_dir();
        path = dir / "config.ini";
    }
    fs::path dir;
    fs::path path;
};

} // namespace

TEST(IniText, KeepsEveryByteOfWhatItRead) {
    // The cases mix CR LF, LF and CR line ends, a last line without an end, broken section lines
    // and control bytes. The explicit length 13 keeps the embedded zero bytes; without it the
    // string would stop after "[A]".
    const std::string cases[] = {
        "",
        "[Vantor]\r\nperiod=70\r\n",
        "[Vantor]\nperiod=70",
        "[Vantor]\rperiod=70\r\r\n\n",
        "no section at all\n=just a value\n[\n]\n",
        std::string("[A]\0x=\0\xff\xfe\n\x01\x02\x03", 13),
        "; comment\n# other\n  [ Spaced ]  \n  key  =  value  \n",
    };
    for (const std::string& text : cases) {
        IniText t(text);
        EXPECT_EQ(ini_text(t.ini), text);
    }
    EXPECT_EQ(ini_text(nullptr), "");
}

// Names match whatever their case, and blanks around the key and the value are dropped, so "Max =
// 32 " answers "max" with "32". A missing key, a missing section and a null handle each give the
// caller's default.
TEST(IniText, FindsSectionsAndKeysWithoutRegardToCase) {
    IniText t("[vantor]\nPERIOD=70\n[Speed]\nMax = 32 \n");
    EXPECT_EQ(ini_read_int(t.ini, "Vantor", "period", 100), 70);
    EXPECT_EQ(ini_read_text(t.ini, "SPEED", "max", ""), "32");
    EXPECT_EQ(ini_read_text(t.ini, "SPEED", "sym", "dflt"), "dflt");
    EXPECT_EQ(ini_read_text(t.ini, "PWM", "max", "dflt"), "dflt");
    EXPECT_EQ(ini_read_text(nullptr, "SPEED", "max", "dflt"), "dflt");
}

TEST(IniText, ReadsTheFirstOfTwinsAndSkipsCommentsAndKeylessLines) {
    // The lines that must not answer for "k" come before the one that must: a key outside any
    // section, two comments, a bare word and a value without a key. The later "[a]" is the same
    // section name in another case, and its "twin" loses to "first".
    IniText t("k=outside\n[A]\n;k=comment\n#k=hash\nk\n=x\nk=first\nk=second\n[a]\nk=twin\n");
    EXPECT_EQ(ini_read_text(t.ini, "A", "k", ""), "first");
    // An empty key gives the default, so the line "=x" can't be reached as a key with an empty
    // name.
    EXPECT_EQ(ini_read_text(t.ini, "A", "", "none"), "none");
}

TEST(IniText, TrimsBlanksAndOnePairOfQuotes) {
    // Quotes come off only as a matching pair, so the value of d keeps both its marks. The value
    // of e becomes empty but its key exists, which is why the read gives "" and not the default
    // "x".
    IniText t("[A]\na = \t spaced \t\nb=\"quoted\"\nc='single'\nd=\"unbalanced'\ne=\"\"\n");
    EXPECT_EQ(ini_read_text(t.ini, "A", "a", ""), "spaced");
    EXPECT_EQ(ini_read_text(t.ini, "A", "b", ""), "quoted");
    EXPECT_EQ(ini_read_text(t.ini, "A", "c", ""), "single");
    EXPECT_EQ(ini_read_text(t.ini, "A", "d", ""), "\"unbalanced'");
    EXPECT_EQ(ini_read_text(t.ini, "A", "e", "x"), "");
}

TEST(IniParseInt, DecimalAndThreeHexPrefixes) {
    // The sign stands before the prefix, so "-0x10" is -16, and leading zeros don't turn "007"
    // into something else. The lowest int is spelt as -2147483647 - 1 because 2147483648 alone
    // doesn't fit an int literal.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"32", 32},
                 {"0x20", 32},
                 {"0X20", 32},
                 {"$20", 32},
                 {"$fF", 255},
                 {"-0x10", -16},
                 {"+5", 5},
                 {"-3", -3},
                 {"0", 0},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483647 - 1},
                 {"0x7FFFFFFF", 2147483647},
                 {"007", 7}};
    for (const Case& c : cases) {
        // No case expects -99, so a parser that returned true without storing a result would fail
        // the comparison.
        int v = -99;
        EXPECT_TRUE(ini_parse_int(c.text, &v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// The whole text has to be a number: blanks, trailing letters, a lone prefix and a second sign are
// refused. So are values outside int, such as 0x80000000, which is 2147483648 and must not wrap to
// a negative number.
TEST(IniParseInt, RefusesWhatIsNotAnInteger) {
    const char* bad[] = {"",           "0x",  "$",          "-",
                         "12a",        "1.5", " 1",         "1 ",
                         "0x1G",       "--1", "2147483648", "-2147483649",
                         "0x80000000", "abc", "1e3",        "99999999999999999999999"};
    for (const char* text : bad) {
        int v = -99;
        EXPECT_FALSE(ini_parse_int(text, &v)) << text;
        // A refusal leaves the output as it was, so a caller can put a default there beforehand.
        EXPECT_EQ(v, -99) << text;
    }
}

TEST(IniText, IntegerReadFallsBackToTheDefault) {
    // The key "empty" exists, but its value is no integer, so the integer read gives 5 where a
    // text read would give the empty value.
    IniText t("[A]\nhex=0x20\nword=ten\nempty=\n");
    EXPECT_EQ(ini_read_int(t.ini, "A", "hex", 5), 32);
    EXPECT_EQ(ini_read_int(t.ini, "A", "word", 5), 5);
    EXPECT_EQ(ini_read_int(t.ini, "A", "empty", 5), 5);
    EXPECT_EQ(ini_read_int(t.ini, "A", "missing", 5), 5);
    EXPECT_EQ(ini_read_int(nullptr, "A", "hex", 5), 5);
}

TEST(IniWrite, ReplacesOnlyTheValueOfAnExistingKey) {
    // Everything after the blanks that follow "=" counts as the value, so "0.5 ; note" is replaced
    // as a whole. The indent, the spelling "K", the blanks around "=" and the CR LF stay.
    IniText t("[REGULATOR]\r\n  K =  0.5 ; note\r\nTi=1\r\n");
    ASSERT_EQ(ini_write_text(t.ini, "regulator", "k", "0.0220"), 0);
    EXPECT_EQ(ini_text(t.ini), "[REGULATOR]\r\n  K =  0.0220\r\nTi=1\r\n");
}

TEST(IniWrite, AppendsANewKeyAfterTheLastEntryOfItsSection) {
    // The new key goes right after x=1 and not just before [B]; otherwise it would land below the
    // comment and the blank line that lead into the next section.
    IniText t("[A]\nx=1\n; about B\n\n[B]\ny=2\n");
    ASSERT_EQ(ini_write_int(t.ini, "A", "z", 3), 0);
    EXPECT_EQ(ini_text(t.ini), "[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\n");
}

TEST(IniWrite, AppendsANewSectionAtTheEndInTheFilesLineEnds) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "[N]\nk=7\n"},
        {"[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n\r\n[N]\r\nk=7\r\n"},
        {"[A]\rx=1", "[A]\rx=1\r\r[N]\rk=7"},
        {"[A]\nx=1\n\n", "[A]\nx=1\n\n[N]\nk=7\n"},
    };
    for (const Case& c : cases) {
        IniText t(c.before);
        ASSERT_EQ(ini_write_int(t.ini, "N", "k", 7), 0);
        EXPECT_EQ(ini_text(t.ini), c.after) << c.before;
        EXPECT_EQ(ini_read_int(t.ini, "N", "k", 0), 7);
    }
}

TEST(IniWrite, RefusesNamesAnIniFileCannotHold) {
    IniText t("[A]\nx=1\n");
    // Each name is tried both as a section and as a key. As the key x exists in [A], a wrongly
    // accepted section name or key would show up as a changed text at the end.
    const char* bad[] = {"", " A", "A ", "a=b", "[a", "a]", ";a", "#a", "a\nb", "a\rb"};
    for (const char* name : bad) {
        EXPECT_EQ(ini_write_text(t.ini, name, "x", "1"), 1) << name;
        EXPECT_EQ(ini_write_text(t.ini, "A", name, "1"), 1) << name;
    }
    EXPECT_EQ(ini_write_text(nullptr, "A", "x", "1"), 1);
    EXPECT_EQ(ini_text(t.ini), "[A]\nx=1\n");
}

// CR and LF are each replaced by a blank, which is why "1\r\n2" ends up with two blanks. Left in,
// they would make "2" a line of its own and change the structure of the file.
TEST(IniWrite, KeepsAValueOnOneLine) {
    IniText t("[A]\n");
    ASSERT_EQ(ini_write_text(t.ini, "A", "x", "1\r\n2"), 0);
    EXPECT_EQ(ini_text(t.ini), "[A]\nx=1  2\n");
}

TEST(IniText, AMegabyteLineAndBinaryBytesStillLeaveTheKeysReadable) {
    std::string text = "[A]\n" + std::string(1 << 20, 'x') + "\n";
    // The counter is an int because a char could not reach 256. The run includes CR, LF, "=" and
    // "[", so it breaks into odd lines of its own, and [B] must still be found after them.
    for (int b = 0; b < 256; ++b)
        text += static_cast<char>(b);
    text += "\n[B]\nk=0x10\n";
    IniText t(text);
    EXPECT_EQ(ini_read_int(t.ini, "B", "k", 0), 16);
    EXPECT_EQ(ini_text(t.ini), text);
}

TEST_F(IniDir, OpenReadsTheFileAndSaveWritesItBack) {
    write_file(path, "; mine\n[Vantor]\nperiod=70\n[Other]\nq=1\n");
    IniFile* ini = ini_open(path.string());
    EXPECT_TRUE(ini->loaded);
    EXPECT_EQ(ini_read_int(ini, "Vantor", "period", 0), 70);
    ini_write_int(ini, "Vantor", "period", 100);
    // "delay" is a new key, so it lands after period and before [Other], while the changed period
    // stays in its place. Nothing reaches the disk until ini_save.
    ini_write_int(ini, "Vantor", "delay", 20);
    EXPECT_EQ(ini_save(ini), INI_SAVED);
    ini_free(ini);
    EXPECT_EQ(file_text(path), "; mine\n[Vantor]\nperiod=100\ndelay=20\n[Other]\nq=1\n");
    // Counts the entries of the folder: config.ini must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(IniDir, SaveKeepsTheFilesPermissions) {
    write_file(path, "[A]\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    IniFile* ini = ini_open(path.string());
    EXPECT_EQ(ini_save(ini), INI_SAVED);
    ini_free(ini);
    // The mask limits the comparison to the read, write and execute bits of owner, group and
    // others. The expected mode is 0640, so a save that left the file with a default mode would be
    // noticed.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniDir, SaveThroughASymlinkReplacesTheFileItNames) {
    write_file(dir / "real.ini", "[A]\nx=1\n");
    // The path given to ini_open is the link. Replacing the link itself would leave a plain file
    // at config.ini and the old x=1 in real.ini, and the two checks at the end rule out both.
    fs::create_symlink(dir / "real.ini", path);
    IniFile* ini = ini_open(path.string());
    ini_write_int(ini, "A", "x", 2);
    EXPECT_EQ(ini_save(ini), INI_SAVED);
    ini_free(ini);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(file_text(dir / "real.ini"), "[A]\nx=2\n");
}

TEST_F(IniDir, AFileThatCouldNotBeReadIsNeverReplaced) {
    // A directory in the file's place: it exists, but cannot be read as text.
    fs::create_directory(path);
    IniFile* ini = ini_open(path.string());
    EXPECT_FALSE(ini->loaded);
    EXPECT_EQ(ini_read_int(ini, "A", "x", 9), 9);
    // The change is made in memory only. The save still refuses, because a handle that holds
    // nothing of the old content would otherwise overwrite it with this single key.
    ini_write_int(ini, "A", "x", 1);
    EXPECT_EQ(ini_save(ini), INI_NOT_LOADED);
    ini_free(ini);
    EXPECT_TRUE(fs::is_directory(path));

    // A missing file counts as not loaded too, so a save doesn't create it.
    IniFile* missing = ini_open((dir / "missing.ini").string());
    EXPECT_FALSE(missing->loaded);
    EXPECT_EQ(ini_save(missing), INI_NOT_LOADED);
    ini_free(missing);
    EXPECT_FALSE(fs::exists(dir / "missing.ini"));
    EXPECT_EQ(ini_save(nullptr), INI_NO_FILE);

    // The text is 8 bytes over the limit: the section and key lines add 4 bytes each. Although x=1
    // stands at the very start, the read gives the default 9, so no partial content is used.
    const std::string huge = "[A]\nx=1\n" + std::string(INI_MAX_FILE_SIZE, '\n');
    write_file(dir / "huge.ini", huge);
    IniFile* too_big = ini_open((dir / "huge.ini").string());
    EXPECT_FALSE(too_big->loaded);
    EXPECT_EQ(ini_read_int(too_big, "A", "x", 9), 9);
    EXPECT_EQ(ini_save(too_big), INI_NOT_LOADED);
    ini_free(too_big);
    EXPECT_EQ(fs::file_size(dir / "huge.ini"), huge.size());
}

TEST_F(IniDir, AFailedWriteLeavesThePreviousFileIntact) {
    const std::string old = "[A]\nx=1\n";
    write_file(path, old);
    IniFile* ini = ini_open(path.string());
    ini_write_int(ini, "A", "x", 2);

    // Starts as success, so the check below also fails if the callback is never run.
    int result = INI_SAVED;
    // Only the save runs inside the callback. The file was opened and changed before it, and is
    // read back after it, under normal conditions.
    with_writes_failing([&] { result = ini_save(ini); });

    EXPECT_EQ(result, INI_WRITE_FAILED);
    EXPECT_EQ(file_text(path), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    ini_free(ini);
}

TEST_F(IniDir, AVanishedFolderIsAFailedWrite) {
    write_file(path, "[A]\n");
    IniFile* ini = ini_open(path.string());
    // The file was loaded while the folder still existed, so the save gets past the check for a
    // loaded file and fails at the writing itself.
    fs::remove_all(dir);
    EXPECT_EQ(ini_save(ini), INI_WRITE_FAILED);
    ini_free(ini);
}

TEST_F(IniDir, ARenameOntoAFolderFailsAndCleansUp) {
    fs::create_directory(path);
    write_file(path / "inside", "x");
    // ini_from_text gives a handle that may be saved without a file having been read, so the save
    // gets as far as the rename, which can't put a file over a folder.
    IniFile* ini = ini_from_text("[A]\n", path.string());
    EXPECT_EQ(ini_save(ini), INI_RENAME_FAILED);
    ini_free(ini);
    EXPECT_TRUE(fs::is_directory(path));
    // The iterator doesn't descend, so "inside" isn't counted: the one entry is the folder
    // config.ini, and the temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(IniDir, AStaleTemporaryFileIsLeftAlone) {
    write_file(path, "[A]\n");
    // Takes the obvious temporary name beforehand. The save has to succeed without writing to,
    // renaming or deleting this file.
    write_file(dir / "config.ini.tmp", "someone else's");
    IniFile* ini = ini_open(path.string());
    ini_write_int(ini, "A", "x", 1);
    EXPECT_EQ(ini_save(ini), INI_SAVED);
    ini_free(ini);
    EXPECT_EQ(file_text(path), "[A]\nx=1\n");
    EXPECT_EQ(file_text(dir / "config.ini.tmp"), "someone else's");
}

namespace {

// What ini_open makes of a config.ini it cannot use, and why.
struct Unreadable_case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)(const fs::path& path); // puts it in the file's place
    Ini_read read;
};

class Ini_unreadable : public IniDir, public ::testing::WithParamInterface<Unreadable_case> {};

// Root reads any file whatever its permissions: as root the file is opened by a child
// process that has given its privileges up.
Ini_read read_as_unprivileged(const fs::path& path) {
    if (geteuid() != 0) {
        IniFile* ini = ini_open(path.string());
        const Ini_read read = ini->read;
        ini_free(ini);
        return read;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        IniFile* ini = ini_open(path.string());
        // The enum value travels as the exit status, which carries only 8 bits, so Ini_read values
        // must stay below 256. _exit skips the exit handlers and stream buffers copied from the
        // parent, which would otherwise run or be printed twice.
        _exit(static_cast<int>(ini->read));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code; it is reported as INI_READ_FAILED, which no case
    // in the table expects.
    return WIFEXITED(status) ? static_cast<Ini_read>(WEXITSTATUS(status)) : INI_READ_FAILED;
}

// The cause is checked through the unprivileged read, then the file is opened again as the current
// user to check that reads fall back to the default and that a save is refused.
TEST_P(Ini_unreadable, IsEmptyNamesTheCauseAndIsNeverReplaced) {
    const Unreadable_case& c = GetParam();
    c.make(path);
    EXPECT_EQ(read_as_unprivileged(path), c.read);
    IniFile* ini = ini_open(path.string());
    if (c.read != INI_READ_DENIED) { // root could read this one
        EXPECT_FALSE(ini->loaded);
        EXPECT_EQ(ini->read, c.read);
        EXPECT_EQ(ini_read_int(ini, "Vantor", "period", 9), 9);
        ini_write_int(ini, "Vantor", "period", 1);
        EXPECT_EQ(ini_save(ini), INI_NOT_LOADED);
    }
    ini_free(ini);
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, hence "over_4_MB".
INSTANTIATE_TEST_SUITE_P(
    Table, Ini_unreadable,
    ::testing::Values(Unreadable_case{"missing", [](const fs::path&) {}, INI_READ_MISSING},
                      Unreadable_case{"folder", [](const fs::path& p) { fs::create_directory(p); },
                                      INI_READ_NOT_A_FILE},
                      Unreadable_case{"over_4_MB",
                                      [](const fs::path& p) {
                                          std::ofstream(p) << "[Vantor]\nperiod=70\n"
                                                           << std::string(INI_MAX_FILE_SIZE, ';');
                                      },
                                      INI_READ_TOO_LARGE},
                      Unreadable_case{"no_permission",
                                      [](const fs::path& p) {
                                          std::ofstream(p) << "[Vantor]\nperiod=70\n";
                                          // With no permission bits even the owner can't open the
                                          // file. It can still be deleted afterwards, since that
                                          // depends on the rights of the folder.
                                          fs::permissions(p, fs::perms::none);
                                      },
                                      INI_READ_DENIED}),
    [](const ::testing::TestParamInfo<Unreadable_case>& info) { return info.param.name; });

TEST_F(IniDir, AByteOrderMarkIsSkippedAndKept) {
    const std::string bom = "\xEF\xBB\xBF";
    // If the mark were taken as part of the first line, that line would not begin with "[" and the
    // section would not be found. The last check shows that the mark is written back in front of
    // the changed text.
    std::ofstream(path, std::ios::binary) << bom << "[Vantor]\r\nperiod=70\r\n";
    IniFile* ini = ini_open(path.string());
    EXPECT_EQ(ini->read, INI_READ_OK);
    EXPECT_EQ(ini_read_int(ini, "Vantor", "period", 0), 70);
    ini_write_int(ini, "Vantor", "period", 100); // the first section, not a second one
    EXPECT_EQ(ini_save(ini), INI_SAVED);
    ini_free(ini);
    EXPECT_EQ(file_text(path), bom + "[Vantor]\r\nperiod=100\r\n");
}

// The mark counts only at the very start of the text. Here it follows a line end, so the flag
// stays false and the bytes belong to the key line.
TEST(IniText, AMarkInsideTheTextIsNoByteOrderMark) {
    IniText t("[A]\n\xEF\xBB\xBFk=1\n");
    EXPECT_FALSE(t.ini->bom);
    EXPECT_EQ(ini_read_int(t.ini, "A", "k", 0), 0); // the key's name holds the three bytes
    EXPECT_EQ(ini_text(t.ini), "[A]\n\xEF\xBB\xBFk=1\n");
}

} // namespace

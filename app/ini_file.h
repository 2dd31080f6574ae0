// IniFile: the settings file "config.ini" as INI text. The whole file is read once into
// memory; lookups and writes work on that copy, and ini_save writes it back in one piece
// through a temporary file beside it and a rename, so a failed save leaves the previous file
// as it was. Everything the program does not know (other sections, keys, comments, blank
// lines, odd bytes, each line's own line end) is written back unchanged.
//
// Reading rules: section and key names compare without regard to ASCII case; a section line
// is "[name]" (blanks around the name ignored); a key line is "key=value" with blanks around
// key and value ignored and one pair of enclosing quotes (" or ') removed from the value;
// lines starting with ';' or '#' are comments. When a section or key occurs twice, the first
// one counts. Integers are decimal or hexadecimal after "0x", "0X" or "$", with an optional
// sign; anything else gives the caller's default. Malformed input (binary bytes, NUL bytes,
// very long lines, no sections, CR LF / LF / CR line ends) is kept, never rejected.
//
// Threads: an IniFile belongs to the thread that opened it. No Qt: the fuzz target builds it
// alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A line's own end; NONE only for a last line without one.
enum Ini_eol : uint8_t { INI_EOL_NONE, INI_EOL_LF, INI_EOL_CRLF, INI_EOL_CR };

struct Ini_line {
    std::string text; // without its line end
    Ini_eol eol;
};

// What became of reading the file at open.
enum Ini_read {
    INI_READ_OK = 0,
    INI_READ_MISSING,    // no such file
    INI_READ_NOT_A_FILE, // a folder or another kind of entry
    INI_READ_TOO_LARGE,  // over INI_MAX_FILE_SIZE
    INI_READ_DENIED,     // it would not open (permission)
    INI_READ_FAILED,     // reading it failed
};

struct IniFile {
    std::string path;
    std::vector<Ini_line> lines;
    Ini_eol eol; // for new lines: the file's first line end, else LF
    bool loaded; // false when the file existed but could not be read: never overwrite it
    Ini_read read = INI_READ_OK;
    bool bom = false; // the text began with a UTF-8 byte-order mark: kept when written back
};

// Results of ini_save.
enum Ini_save_result {
    INI_SAVED = 0,
    INI_NO_FILE = 1,       // null IniFile
    INI_NOT_LOADED = 2,    // the file could not be read at open, so it is not replaced
    INI_WRITE_FAILED = 3,  // the temporary file could not be created or written
    INI_RENAME_FAILED = 4, // the temporary file could not replace the file
};

// Files larger than this are not read (loaded = false): a settings file is a few hundred
// bytes, and this bounds the memory a hostile one can take.
constexpr std::size_t INI_MAX_FILE_SIZE = 4u << 20;

// Reads the file at `path`. Never null; a missing or unreadable file gives an empty IniFile
// with loaded = false and the cause in `read`. A leading UTF-8 byte-order mark is no part of
// the first line.
IniFile* ini_open(const std::string& path);
// An IniFile over text in memory (loaded = true); `path` is where ini_save would write.
IniFile* ini_from_text(std::string_view text, const std::string& path);
void ini_free(IniFile* ini);

// The value text of section/key, or `def` when the key is missing (or ini is null).
std::string ini_read_text(const IniFile* ini, std::string_view section, std::string_view key,
                          std::string_view def);
// The integer of section/key, or `def` when the key is missing or not an integer.
int ini_read_int(const IniFile* ini, std::string_view section, std::string_view key, int def);
// Parses `text` as an integer (decimal, 0x/0X/$ hexadecimal, optional sign, 32-bit range).
// Returns false and leaves *out alone for anything else.
bool ini_parse_int(std::string_view text, int* out);

// Sets section/key to `value`: an existing key line keeps everything up to its value; a new
// key goes after the last entry of its section; a new section goes at the end. Line breaks
// in `value` become blanks. Returns 0, or 1 for a null ini or a section or key name that an
// INI file cannot hold (empty, blanks at either end, or one of = [ ] ; # CR LF).
int ini_write_text(IniFile* ini, std::string_view section, std::string_view key,
                   std::string_view value);
int ini_write_int(IniFile* ini, std::string_view section, std::string_view key, int value);

// The file's text as ini_save would write it.
std::string ini_text(const IniFile* ini);
// Writes the file back atomically; see Ini_save_result.
int ini_save(const IniFile* ini);

/*
 * Parses INI text into a list of lines that keep their exact text and line end, and edits that
 * list in place. No index is kept: lookups classify the lines anew on each call, so a write shows
 * in the next read. ini_open fills the list through ini_read_file and ini_split_lines,
 * ini_write_text changes or inserts single lines, and ini_save joins them with ini_text and swaps
 * the result in for the old file. An IniFile from ini_open or ini_from_text belongs to the caller
 * until ini_free.
 */
#include "app/ini_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/utf8_path.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// LINE_OTHER covers blanks, comments and lines without a usable key; lookups pass over them, but
// they stay in the list and are written back.
enum Ini_kind { LINE_OTHER, LINE_SECTION, LINE_KEY };

// What one line means; the views point into the line's text.
struct Ini_entry {
    // The views in an entry hold only while the line's text is neither changed nor moved, so use
    // them before editing the list.
    Ini_kind kind;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed and unquoted
    // An offset into the untrimmed line, so a write can keep the key, its blanks and the "="
    // exactly as they stand.
    std::size_t value_start; // offset of the value text after "=" and its blanks
};

bool ini_is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view ini_trim(std::string_view s) {
    while (!s.empty() && ini_is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ini_is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Plain ASCII arithmetic, independent of the C locale; bytes of other letters pass through and
// must match exactly.
char ini_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ini_same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ini_lower(a[i]) != ini_lower(b[i])) return false;
    return true;
}

std::string_view ini_unquote(std::string_view v) {
    // The size test keeps a lone quote from serving as both opening and closing mark. Only one
    // pair goes: ""a"" becomes "a".
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

Ini_entry ini_classify(const std::string& text) {
    const std::string_view line = ini_trim(text);
    if (line.empty() || line.front() == ';' || line.front() == '#') return {LINE_OTHER, {}, {}, 0};
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        // A section line without "]" still counts, its name running to the line's end. For "[PWM]"
        // the bracket is at 4, so 3 characters are taken from offset 1.
        return {LINE_SECTION,
                ini_trim(line.substr(1, close == line.npos ? line.npos : close - 1)),
                {},
                0};
    }
    // Searched in the untrimmed text so that value_start fits the stored line. The first "="
    // splits, so a value may contain more of them.
    const std::size_t eq = text.find('=');
    if (eq == text.npos) return {LINE_OTHER, {}, {}, 0};
    const std::string_view key = ini_trim(std::string_view(text).substr(0, eq));
    if (key.empty()) return {LINE_OTHER, {}, {}, 0};
    std::size_t value_start = eq + 1;
    while (value_start < text.size() && ini_is_blank(text[value_start]))
        ++value_start;
    // All text after "=" is value, a trailing "; note" included. For "k = '5'" the value is 5 and
    // value_start is 4, the opening quote.
    const std::string_view value = ini_unquote(ini_trim(std::string_view(text).substr(eq + 1)));
    return {LINE_KEY, key, value, value_start};
}

// The largest size_t, which no line index can reach.
constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

std::size_t ini_find_section(const IniFile* ini, std::string_view section) {
    for (std::size_t i = 0; i < ini->lines.size(); ++i) {
        const Ini_entry e = ini_classify(ini->lines[i].text);
        if (e.kind == LINE_SECTION && ini_same_name(e.name, section)) return i;
    }
    return NOT_FOUND;
}

// Index of the key line inside the section that starts at line `start`, or NOT_FOUND; *last
// (when given) receives the section's last section-or-key line.
std::size_t ini_find_key(const IniFile* ini, std::size_t start, std::string_view key,
                         std::size_t* last) {
    // Starts at the section line itself, so in a section without keys a new key lands right below
    // the header.
    if (last) *last = start;
    for (std::size_t i = start + 1; i < ini->lines.size(); ++i) {
        const Ini_entry e = ini_classify(ini->lines[i].text);
        if (e.kind == LINE_SECTION) break;
        if (e.kind != LINE_KEY) continue;
        if (ini_same_name(e.name, key)) return i;
        // Blank lines and comments do not move *last, so a new key goes above the blank line that
        // separates two sections.
        if (last) *last = i;
    }
    return NOT_FOUND;
}

// Editors that write UTF-8 may begin the file with this mark; it belongs to no line.
constexpr std::string_view INI_BOM = "\xEF\xBB\xBF";

void ini_split_lines(IniFile* ini, std::string_view text) {
    // The mark is removed before splitting; otherwise it would stick to the first line and hide a
    // "[section]" there. The flag lets ini_text put it back.
    ini->bom = text.substr(0, INI_BOM.size()) == INI_BOM;
    if (ini->bom) text.remove_prefix(INI_BOM.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        // Only text without a final line end gets here. Text ending in a line end adds no empty
        // last line: "a\r\nb" gives "a" with CRLF and "b" with NONE.
        if (end == text.npos) {
            ini->lines.push_back({std::string(text.substr(pos)), INI_EOL_NONE});
            break;
        }
        Ini_eol eol = text[end] == '\n' ? INI_EOL_LF : INI_EOL_CR;
        // CR directly followed by LF is one line end; the step below then skips both bytes, or an
        // empty line would appear between them.
        if (eol == INI_EOL_CR && end + 1 < text.size() && text[end + 1] == '\n') eol = INI_EOL_CRLF;
        ini->lines.push_back({std::string(text.substr(pos, end - pos)), eol});
        pos = end + (eol == INI_EOL_CRLF ? 2 : 1);
    }
    // New lines follow the first line end found; LF serves when the text has none.
    ini->eol = INI_EOL_LF;
    for (const Ini_line& line : ini->lines)
        if (line.eol != INI_EOL_NONE) {
            ini->eol = line.eol;
            break;
        }
}

std::string_view ini_eol_text(Ini_eol eol) {
    switch (eol) {
    case INI_EOL_LF:
        return "\n";
    case INI_EOL_CRLF:
        return "\r\n";
    case INI_EOL_CR:
        return "\r";
    case INI_EOL_NONE:
        break;
    }
    return "";
}

bool ini_valid_name(std::string_view name) {
    // Each refused character would change how the written line reads back: "=" would end a key
    // early, "]" a section name, and a leading ";" would make a comment.
    return !name.empty() && ini_trim(name).size() == name.size() &&
           name.find_first_of("=[];#\r\n") == name.npos;
}

// A line break inside a value would start a new line in the file, which could then be read as
// another key or section.
std::string ini_one_line(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Inserts a line after line `after`, taking over its line end so the file's last line keeps
// its form (with or without a final line end).
void ini_insert_after(IniFile* ini, std::size_t after, std::string text) {
    Ini_line& prev = ini->lines[after];
    // The new line copies prev.eol before that is filled in, so after an unended last line the new
    // one is unended instead. prev must not be used after the insert, which may reallocate the
    // vector.
    Ini_line line{std::move(text), prev.eol};
    if (prev.eol == INI_EOL_NONE) prev.eol = ini->eol;
    ini->lines.insert(ini->lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, std::move(line));
}

void ini_append(IniFile* ini, std::string text) {
    // An empty list has no line to take a line end from, so the first line gets the default one.
    if (ini->lines.empty())
        ini->lines.push_back({std::move(text), ini->eol});
    else
        ini_insert_after(ini, ini->lines.size() - 1, std::move(text));
}

// The value of a decimal or hexadecimal digit, -1 for anything else.
int ini_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = ini_lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

Ini_read ini_read_file(IniFile* ini) {
    std::error_code ec;
    const fs::file_status status = fs::status(utf8_path(ini->path), ec);
    if (!fs::exists(status)) return INI_READ_MISSING;
    if (!fs::is_regular_file(status)) return INI_READ_NOT_A_FILE;
    const std::uintmax_t size = fs::file_size(utf8_path(ini->path), ec);
    if (ec) return INI_READ_FAILED;
    // Refuses a large file before any of it is read; the loop checks again because the size may
    // change meanwhile.
    if (size > INI_MAX_FILE_SIZE) return INI_READ_TOO_LARGE;
    std::FILE* f = path_fopen(utf8_path(ini->path), "rb");
    if (!f) return INI_READ_DENIED;
    std::string text;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        text.append(chunk, n);
        if (text.size() > INI_MAX_FILE_SIZE) {
            ok = false; // grew while we read it
            break;
        }
        // fread returns a short count both at the end of the file and on an error; ferror tells
        // them apart.
        if (n < sizeof chunk) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) return text.size() > INI_MAX_FILE_SIZE ? INI_READ_TOO_LARGE : INI_READ_FAILED;
    // Lines are stored only once the whole file has been read, so a failed read leaves none
    // behind.
    ini_split_lines(ini, text);
    return INI_READ_OK;
}

// Closes `f` on every path, so the caller must not. Each step's result counts, as a full disk may
// show only at the flush or close.
bool ini_write_all(std::FILE* f, const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
#if defined(__unix__) || defined(__APPLE__)
    // Forces the data to disk before the caller renames the file over the old settings, so the new
    // name does not precede its contents.
    ok = ok && fsync(fileno(f)) == 0;
#endif
    return std::fclose(f) == 0 && ok;
}

// Creates a new temporary file beside `target` ("<name>.tmp", "<name>.tmp1", ...); never
// opens one that exists, which may belong to another running program.
std::FILE* ini_create_temp(const fs::path& target, fs::path* tmp) {
    // Tries ".tmp", then ".tmp1" to ".tmp99", and gives up with null if none can be created.
    for (int i = 0; i < 100; ++i) {
        *tmp = target;
        *tmp += i == 0 ? std::string(".tmp") : ".tmp" + std::to_string(i);
        if (std::FILE* f = path_create_new(*tmp)) return f;
    }
    return nullptr;
}

} // namespace

IniFile* ini_open(const std::string& path) {
    IniFile* ini = new IniFile{path, {}, INI_EOL_LF, false};
    ini->read = ini_read_file(ini);
    // ini_save refuses to write while this is false.
    ini->loaded = ini->read == INI_READ_OK;
    if (!ini->loaded) ini->lines.clear();
    return ini;
}

IniFile* ini_from_text(std::string_view text, const std::string& path) {
    IniFile* ini = new IniFile{path, {}, INI_EOL_LF, true};
    ini_split_lines(ini, text);
    return ini;
}

void ini_free(IniFile* ini) {
    delete ini;
}

std::string ini_read_text(const IniFile* ini, std::string_view section, std::string_view key,
                          std::string_view def) {
    if (!ini) return std::string(def);
    const std::size_t start = ini_find_section(ini, section);
    if (start == NOT_FOUND) return std::string(def);
    const std::size_t at = ini_find_key(ini, start, key, nullptr);
    if (at == NOT_FOUND) return std::string(def);
    // Copied into a string of its own, because the view points into a line that a later write may
    // change.
    return std::string(ini_classify(ini->lines[at].text).value);
}

bool ini_parse_int(std::string_view text, int* out) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and fails at the "x".
    // "-0x10" gives -16, the sign being taken off first.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    for (const char c : text) {
        const int digit = ini_digit(c);
        // ini_digit knows a to f as well, so the base test is what rejects "1a" as decimal.
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * base + digit;
        // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit) return false;
    }
    *out = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

int ini_read_int(const IniFile* ini, std::string_view section, std::string_view key, int def) {
    int value = def;
    const std::string text = ini_read_text(ini, section, key, "");
    return ini_parse_int(text, &value) ? value : def;
}

int ini_write_text(IniFile* ini, std::string_view section, std::string_view key,
                   std::string_view value) {
    if (!ini || !ini_valid_name(section) || !ini_valid_name(key)) return 1;
    const std::string key_line = std::string(key) + "=" + ini_one_line(value);
    const std::size_t start = ini_find_section(ini, section);
    if (start == NOT_FOUND) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!ini->lines.empty() && !ini_trim(ini->lines.back().text).empty()) ini_append(ini, "");
        ini_append(ini, "[" + std::string(section) + "]");
        ini_append(ini, key_line);
        return 0;
    }
    std::size_t last = start;
    const std::size_t at = ini_find_key(ini, start, key, &last);
    if (at == NOT_FOUND) {
        ini_insert_after(ini, last, key_line);
        return 0;
    }
    std::string& text = ini->lines[at].text;
    // Everything from value_start on is replaced, old quotes and trailing blanks included: "k =
    // '5' " set to 7 becomes "k = 7".
    text = text.substr(0, ini_classify(text).value_start) + ini_one_line(value);
    return 0;
}

int ini_write_int(IniFile* ini, std::string_view section, std::string_view key, int value) {
    return ini_write_text(ini, section, key, std::to_string(value));
}

std::string ini_text(const IniFile* ini) {
    std::string out;
    if (!ini) return out;
    if (ini->bom) out += INI_BOM;
    for (const Ini_line& line : ini->lines) {
        out += line.text;
        out += ini_eol_text(line.eol);
    }
    return out;
}

int ini_save(const IniFile* ini) {
    if (!ini) return INI_NO_FILE;
    if (!ini->loaded) return INI_NOT_LOADED;
    std::error_code ec;
    fs::path target = utf8_path(ini->path);
    // Resolved first because a rename onto the link would replace the link itself. The temporary
    // file then also lies beside the real file, where a rename need not cross file systems.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved; // replace the file the link names, not the link
    }
    fs::path tmp;
    std::FILE* f = ini_create_temp(target, &tmp);
    if (!f) return INI_WRITE_FAILED;
    if (!ini_write_all(f, ini_text(ini))) {
        fs::remove(tmp, ec);
        return INI_WRITE_FAILED;
    }
    const fs::file_status old = fs::status(target, ec);
    // The new file takes over the old one's permissions before it gets the name. A failure here
    // does not stop the save, since the rename sets ec anew.
    if (!ec) fs::permissions(tmp, old.permissions(), ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        // The old file is still in place, so only the temporary one is cleared away.
        fs::remove(tmp, ec);
        return INI_RENAME_FAILED;
    }
    return INI_SAVED;
}

/*
 * Reads an ELF file's section headers from disk and searches its dynamic symbol tables for an
 * undefined entry of the given name. An address is first turned into the path of the object
 * holding it, and that file is then searched the same way. A failed open or read, or a file of
 * another ELF class, ends as "not imported".
 */
#include "audio/elf_imports.h"

#if defined(__ELF__) && __has_include(<link.h>)
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool read_at(std::FILE* file, long offset, void* into, size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

bool is_native_elf(const ElfW(Ehdr) & header) {
    // The headers are read straight into an array of this build's section header type, so the
    // entry size in the file has to equal it.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
           header.e_shentsize == sizeof(ElfW(Shdr));
}

std::vector<char> read_section(std::FILE* file, const ElfW(Shdr) & section) {
    std::vector<char> bytes(section.sh_size);
    if (!read_at(file, static_cast<long>(section.sh_offset), bytes.data(), bytes.size()))
        bytes.clear();
    return bytes;
}

bool table_imports(std::FILE* file, const std::vector<ElfW(Shdr)>& sections,
                   const ElfW(Shdr) & symbols, const char* symbol) {
    // For a symbol table sh_link is the index of the section with its names, so it is checked
    // before it is used as one.
    if (symbols.sh_link >= sections.size()) return false;
    const std::vector<char> names = read_section(file, sections[symbols.sh_link]);
    const std::vector<char> table = read_section(file, symbols);
    for (size_t at = 0; at + sizeof(ElfW(Sym)) <= table.size(); at += sizeof(ElfW(Sym))) {
        ElfW(Sym) entry;
        std::memcpy(&entry, table.data() + at, sizeof entry);
        // SHN_UNDEF marks a symbol the object takes from elsewhere; one it defines itself is no
        // import, even under the same name.
        if (entry.st_shndx != SHN_UNDEF || entry.st_name >= names.size()) continue;
        // The comparison is bounded by what is left of the name table: with 100 bytes and st_name
        // 90, at most 10 are looked at.
        if (std::strncmp(names.data() + entry.st_name, symbol, names.size() - entry.st_name) == 0)
            return true;
    }
    return false;
}

} // namespace

bool elf_file_imports(const char* path, const char* symbol) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    ElfW(Ehdr) header{};
    bool imports = false;
    if (read_at(file, 0, &header, sizeof header) && is_native_elf(header)) {
        std::vector<ElfW(Shdr)> sections(header.e_shnum);
        if (read_at(file, static_cast<long>(header.e_shoff), sections.data(),
                    sections.size() * sizeof(ElfW(Shdr)))) {
            for (const ElfW(Shdr) & section : sections)
                if (section.sh_type == SHT_DYNSYM)
                    imports = imports || table_imports(file, sections, section, symbol);
        }
    }
    std::fclose(file);
    return imports;
}

bool elf_object_imports(const void* address, const char* symbol) {
    Dl_info object{};
    Dl_info program{};
    if (address == nullptr || dladdr(address, &object) == 0 || object.dli_fname == nullptr)
        return false;
    // This unit is linked into the program, so where it stands is the program.
    if (dladdr(reinterpret_cast<const void*>(&elf_object_imports), &program) != 0 &&
        program.dli_fbase == object.dli_fbase)
        return false;
    return elf_file_imports(object.dli_fname, symbol);
}

#else // no ELF objects to read: nothing is known to import anything

bool elf_file_imports(const char*, const char*) {
    return false;
}

bool elf_object_imports(const void*, const char*) {
    return false;
}

#endif

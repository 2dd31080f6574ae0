// Whether a shared object takes a function from the global symbol lookup, which is where the
// program's own exported definition stands in for the library's: an object that imports the
// function is bound to the program's; one that loads its library itself (dlopen and dlsym, as
// PortAudio does when built with PA_ALSA_DYNAMIC) is not.
//
// Threads: any; nothing is shared. Reads the object's file, so call it outside real-time paths.
#pragma once

// True when the ELF file at `path` lists `symbol` among its undefined dynamic symbols.
bool elf_file_imports(const char* path, const char* symbol);
// The same for the shared object that holds `address`; false for the program itself (what it
// calls inside itself is bound when it is linked) and where the object cannot be found.
bool elf_object_imports(const void* address, const char* symbol);

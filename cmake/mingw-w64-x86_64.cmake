# Cross-compiling the Qt-free core for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread and std::mutex); wine runs the results, so ctest works as on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Appended, so that a build may add a root of its own (a cross-built Qt).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows C library declares M_PI and its kin only when asked.
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")
# The C++ and thread runtimes linked in, so an .exe runs without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VANTOR_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOR_WINE})

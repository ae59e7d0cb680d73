# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# that std::thread and std::mutex are there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HARROWDIG_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HARROWDIG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HARROWDIG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HARROWDIG_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot (zlib from
# libz-mingw-w64-dev lives there), programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HARROWDIG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static zlib, so that the programs need no DLL beside them.
set(ZLIB_USE_STATIC_LIBS ON)

# The tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

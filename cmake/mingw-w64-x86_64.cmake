# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the
# POSIX-threads flavour, g++-mingw-w64-x86-64-posix). The programs built run
# on this host under Wine, which CTest then uses to run the tests and their
# discovery.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELLAR_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELLAR_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELLAR_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELLAR_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELLAR_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, so that no program needs a DLL beside it: under Wine a
# missing DLL shows only as exit status 53. No timestamp goes into the
# header, so that two builds of the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

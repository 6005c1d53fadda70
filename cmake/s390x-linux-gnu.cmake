# Cross build for 64-bit IBM Z (s390x), a big-endian target, with Debian's
# cross compiler; the programs built run on this host under qemu's user-mode
# emulator, which CMake and CTest then use to run the tests and their
# discovery.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(QUELLAR_TARGET_TRIPLE s390x-linux-gnu)
set(CMAKE_C_COMPILER ${QUELLAR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUELLAR_TARGET_TRIPLE}-g++)

# The target's libraries and headers live under /usr/<triple>; tools to run
# during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUELLAR_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${QUELLAR_TARGET_TRIPLE})

# Cross-compiles for one Debian architecture with Debian's own cross compiler
# (g++-<triple>) and runs what is built under Debian's qemu-user. Included by
# the per-architecture files beside it, which set NORVELTA_TRIPLE (the GNU
# triple, as in /usr/<triple>), NORVELTA_QEMU (the qemu-user program) and
# CMAKE_SYSTEM_PROCESSOR.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/debian-arm64.cmake
#
# The binaries are linked dynamically, as a package would ship them; qemu
# finds the target's loader and libraries under /usr/<triple> (its -L).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NORVELTA_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NORVELTA_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${NORVELTA_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs the cross-built tests under qemu-user, where it is installed.
find_program(NORVELTA_QEMU_PROGRAM ${NORVELTA_QEMU})
if(NORVELTA_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NORVELTA_QEMU_PROGRAM} -L /usr/${NORVELTA_TRIPLE})
endif()

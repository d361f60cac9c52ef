# Debian arm64: aarch64-linux-gnu-g++ from g++-aarch64-linux-gnu, run under qemu-aarch64 (qemu-user).
set(NORVELTA_TRIPLE aarch64-linux-gnu)
set(NORVELTA_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Debian riscv64: riscv64-linux-gnu-g++ from g++-riscv64-linux-gnu, run under qemu-riscv64 (qemu-user).
set(NORVELTA_TRIPLE riscv64-linux-gnu)
set(NORVELTA_QEMU qemu-riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Debian mips64el: mips64el-linux-gnuabi64-g++ from g++-mips64el-linux-gnuabi64, run under qemu-mips64el (qemu-user).
set(NORVELTA_TRIPLE mips64el-linux-gnuabi64)
set(NORVELTA_QEMU qemu-mips64el)
set(CMAKE_SYSTEM_PROCESSOR mips64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Debian armhf: arm-linux-gnueabihf-g++ from g++-arm-linux-gnueabihf, run under qemu-arm (qemu-user).
set(NORVELTA_TRIPLE arm-linux-gnueabihf)
set(NORVELTA_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

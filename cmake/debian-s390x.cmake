# Debian s390x: s390x-linux-gnu-g++ from g++-s390x-linux-gnu, run under qemu-s390x (qemu-user).
set(NORVELTA_TRIPLE s390x-linux-gnu)
set(NORVELTA_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

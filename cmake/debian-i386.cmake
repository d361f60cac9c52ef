# Debian i386: i686-linux-gnu-g++ from g++-i686-linux-gnu, run under qemu-i386 (qemu-user).
set(NORVELTA_TRIPLE i686-linux-gnu)
set(NORVELTA_QEMU qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

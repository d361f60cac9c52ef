# Debian ppc64el: powerpc64le-linux-gnu-g++ from g++-powerpc64le-linux-gnu, run under qemu-ppc64le (qemu-user).
set(NORVELTA_TRIPLE powerpc64le-linux-gnu)
set(NORVELTA_QEMU qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

#!/usr/bin/env bash
# Cross-builds NORVELTA for Debian architectures with Debian's own cross
# compilers, runs its unit tests under qemu-user, then runs the native build's
# golden transcripts and generated sessions through the cross-built program,
# which must give exactly the native program's bytes. The native build's
# comparison with the plain C rendering is not repeated under qemu.
#
#   bash scripts/check-cross.sh                 # all seven architectures
#   bash scripts/check-cross.sh i386 arm64      # some of them
#
# Needs g++-<triple> and qemu-user; builds the native `build` if it is not
# there. i386 is also built a second time with Debian's default package flags
# (dpkg-buildflags), the build a packager makes. Every program built must
# load no C++ runtime library. JOBS=n sets the parallelism (default: every
# core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
all=(arm64 armhf i386 ppc64el s390x mips64el riscv64)
if [ $# -gt 0 ]; then arches=("$@"); else arches=("${all[@]}"); fi

# The native pipe tests, run on the cross-built program ($NORVELTA_BINARY)
# and compared with the native one ($NORVELTA_COMPARE_WITH).
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j "$jobs" --target norvelta norvelta_transcript_tests >/dev/null

# A value set in an architecture's toolchain file.
toolchain_value() {
  sed -n "s/^set($2 \\(.*\\))$/\\1/p" "cmake/debian-$1.cmake"
}

# Runs the native pipe tests through the program in $1 under qemu for $2.
# The plain C rendering is left out: the native program is compared with it,
# and this one with the native program.
same_bytes_as_native() {
  local dir=$1 arch=$2 triple qemu wrapper
  triple=$(toolchain_value "$arch" NORVELTA_TRIPLE)
  qemu=$(toolchain_value "$arch" NORVELTA_QEMU)
  wrapper="$PWD/$dir/norvelta-qemu"
  printf '#!/bin/sh\nexec %s -L /usr/%s "%s" "$@"\n' "$qemu" "$triple" "$PWD/$dir/norvelta" > "$wrapper"
  chmod +x "$wrapper"
  NORVELTA_BINARY="$wrapper" NORVELTA_COMPARE_WITH="$PWD/build/norvelta" \
    ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" \
    -L piped -E 'PlainCRendering$'
}

# Fails unless the program in $1 names no C++ runtime library among the
# shared libraries it loads: its numbers are the C library's, and it is
# linked as needed, so a C++ runtime there means some code calls into it.
no_cxx_runtime() {
  local needed
  needed=$(readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | paste -sd ' ')
  case " $needed" in
    *" libstdc++"* | *" libc++"*)
      echo "$1 loads the C++ runtime ($needed): something in it now calls that library" >&2
      exit 1 ;;
  esac
  echo "$1 loads $needed"
}

for arch in "${arches[@]}"; do
  [ -f "cmake/debian-$arch.cmake" ] || { echo "no toolchain file cmake/debian-$arch.cmake" >&2; exit 2; }
  start=$SECONDS
  dir=build-$arch
  echo "== $arch: cross build, unit tests under qemu"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/debian-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DNORVELTA_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target norvelta norvelta_unit_tests
  no_cxx_runtime "$dir/norvelta"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" -L cross
  echo "== $arch: golden transcripts and generated sessions, native bytes"
  same_bytes_as_native "$dir" "$arch"
  if [ "$arch" = i386 ]; then
    echo "== i386 with Debian's package flags: native bytes"
    dir=build-i386-debian
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/debian-i386.cmake \
      -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
      -DCMAKE_CXX_FLAGS="$(DEB_HOST_ARCH=i386 dpkg-buildflags --get CXXFLAGS) $(DEB_HOST_ARCH=i386 dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(DEB_HOST_ARCH=i386 dpkg-buildflags --get LDFLAGS)" >/dev/null
    cmake --build "$dir" -j "$jobs" --target norvelta
    no_cxx_runtime "$dir/norvelta"
    same_bytes_as_native "$dir" i386
  fi
  echo "== $arch: same bytes as amd64 ($((SECONDS - start)) s)"
done

#!/usr/bin/env bash
# Cross-compiles for Windows with mingw-w64, runs the unit tests under Wine,
# then the piped golden transcripts and generated sessions through the .exe.
# Needs the native `build` for the pipe tests.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wineprefix}"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DNORVELTA_WERROR=ON >/dev/null
cmake --build build-windows -j "$(nproc)"
# One Wine server for the whole run; parallel first starts can wedge it.
wineboot --init >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
ctest --test-dir build-windows --output-on-failure --timeout 120
wrapper=build-windows/norvelta-wine
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$PWD/build-windows/norvelta.exe" > "$wrapper"
chmod +x "$wrapper"
NORVELTA_BINARY="$PWD/$wrapper" \
  ctest --test-dir build --output-on-failure --timeout 600 -R '^(Golden|Piped|Differential)'

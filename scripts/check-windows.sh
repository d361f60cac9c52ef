#!/usr/bin/env bash
# Cross-compiles for Windows with mingw-w64, runs the unit tests under Wine,
# then the piped golden transcripts and generated sessions through the .exe.
# Builds the native `build`'s pipe tests if they are not there. JOBS=n sets
# the build's parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
. scripts/wine-env.sh
# One Wine server for the whole run, started before anything else runs under
# Wine: programs that start while a server of their own is shutting down can
# fail, and parallel first starts can wedge it. wineboot then makes the
# prefix and starts Wine's background services under it, away from any
# test's output, which they would otherwise hold open for as long as the
# server lives. (The build lists the unit tests by running them.)
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null || true  # or the one already running
wineboot --init >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DNORVELTA_WERROR=ON >/dev/null
cmake --build build-windows -j "$jobs"
ctest --test-dir build-windows --output-on-failure --no-tests=error -L wine
# The native pipe tests through the .exe, which must give the native
# program's bytes; the native build's comparison with the plain C rendering
# is not repeated under Wine.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j "$jobs" --target norvelta norvelta_transcript_tests >/dev/null
wrapper=build-windows/norvelta-wine
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$PWD/build-windows/norvelta.exe" > "$wrapper"
chmod +x "$wrapper"
NORVELTA_BINARY="$PWD/$wrapper" NORVELTA_COMPARE_WITH="$PWD/build/norvelta" \
  ctest --test-dir build --output-on-failure --no-tests=error -L piped -E 'PlainCRendering$'

# Streams that cannot be read or written: the reason, as the POSIX build
# says it, on one line, and status 1. Wine puts the current directory on a
# closed standard input, so that is a directory too.
echo "== Windows: failed streams and their reasons"
python3 - "$PWD/build-windows/norvelta.exe" <<'PY'
import os, subprocess, sys
exe = sys.argv[1]
def run(what, want, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        close=None):
    r = subprocess.run(["wine", exe], stdin=stdin, stdout=stdout,
                       stderr=subprocess.PIPE, timeout=120,
                       preexec_fn=(lambda: os.close(close)) if close is not None else None)
    said = r.stderr.decode(errors="replace")
    if r.returncode != 1 or said.rstrip("\r\n") != want:
        sys.exit(f"{what}: status {r.returncode}, said: {said!r}")
run("directory as input", "norvelta: cannot read the input: Is a directory",
    stdin=os.open("/", os.O_RDONLY))
# Wine puts its current directory on a closed standard input.
run("closed input", "norvelta: cannot read the input: Is a directory",
    stdin=None, close=0)
run("closed output", "norvelta: cannot write the output: Bad file descriptor",
    stdout=None, close=1)
run("full output", "norvelta: cannot write the output: No space left on device",
    stdout=os.open("/dev/full", os.O_WRONLY))
# A pipe whose reader is gone before the program writes.
read_end, write_end = os.pipe()
os.close(read_end)
run("reader gone", "norvelta: cannot write the output: Broken pipe",
    stdout=write_end)
PY
echo "failed streams: each said with its reason, status 1"

# The Windows download: `make package` gives the ZIP, which must hold exactly
# the program, the Windows README and the licence, and the program in it must
# run. Both texts have CR LF line ends throughout; the README has no build
# steps.
echo "== Windows ZIP"
rm -f build-windows/norvelta-*-win64.zip
make -C build-windows package >/dev/null
# One ZIP, named for the version being made (1.1.0~dev between releases).
zip=$(ls build-windows/norvelta-*-win64.zip)
listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README.txt norvelta.exe " ] || { echo "$zip holds: $listing" >&2; exit 1; }
unpacked=$(mktemp -d)
unzip -q "$zip" -d "$unpacked"
cmp doc/README-windows.txt "$unpacked/README.txt"
sed 's/$/\r/' LICENSE | cmp - "$unpacked/LICENSE.txt"
for text in README.txt LICENSE.txt; do
  [ "$(tail -c 2 "$unpacked/$text" | od -An -c | tr -d ' ')" = '\r\n' ] || { echo "$text does not end in CR LF" >&2; exit 1; }
  if LC_ALL=C grep -n -v $'\r$' "$unpacked/$text" >&2; then echo "$text: lines above lack CR LF" >&2; exit 1; fi
done
if LC_ALL=C grep -n -E 'apt-get|dpkg|cmake|sudo|make ' "$unpacked/README.txt" >&2; then echo "README.txt: build steps above" >&2; exit 1; fi
wine "$unpacked/norvelta.exe" < tests/golden/typical.in | cmp - tests/golden/typical.out
rm -rf "$unpacked"
echo "$zip: norvelta.exe, README.txt and LICENSE.txt (CR LF); the program gives the typical transcript"

#!/usr/bin/env bash
# Installs into a staging directory and from the Debian package, and runs the
# installed binary on a piped session each time; checks the package with
# lintian, the binary's hardening with readelf, and that it loads no C++
# runtime library, nor does the package depend on one; then, in a copy of
# the sources that an unprivileged user builds, that `make && sudo make
# install` leaves nothing of root's in the build directory, that `make
# uninstall` takes back what was installed, that two package builds at
# different times and in different directories give the same bytes, dated
# SOURCE_DATE_EPOCH or else the release's date, which the manual page
# carries too, that `make clean` and `make bench BUILD=` keep to their own
# directories, and that the hardening flags follow the packager's and the
# linker's; and that a missing `file` or `dpkg-shlibdeps` is named before a
# package is made. Needs a configured `build` and root (dpkg -i installs the
# package on this machine, dpkg -r removes it).
set -euo pipefail
# The package dates checked below are the ones made without it.
unset SOURCE_DATE_EPOCH
cd "$(dirname "$0")/.."
session=tests/golden/typical
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- make install DESTDIR=$work/stage PREFIX=/opt/norvelta"
make install DESTDIR="$work/stage" PREFIX=/opt/norvelta >/dev/null
(cd "$work/stage" && find . -type f | sort) > "$work/installed"
cat "$work/installed"
printf '%s\n' ./opt/norvelta/bin/norvelta \
  ./opt/norvelta/share/doc/norvelta/README.md \
  ./opt/norvelta/share/doc/norvelta/changelog.gz \
  ./opt/norvelta/share/doc/norvelta/copyright \
  ./opt/norvelta/share/doc/norvelta/doc/norvelta-page-phone.png \
  ./opt/norvelta/share/doc/norvelta/doc/norvelta-page.png \
  ./opt/norvelta/share/man/man1/norvelta.1.gz | diff - "$work/installed"
# The README's pictures are found where its links point.
for picture in $(sed -n 's/.*<img src="\([^"]*\)".*/\1/p' README.md); do
  cmp "$picture" "$work/stage/opt/norvelta/share/doc/norvelta/$picture"
done
"$work/stage/opt/norvelta/bin/norvelta" < "$session.in" | cmp - "$session.out"
MANWIDTH=80 man -l "$work/stage/opt/norvelta/share/man/man1/norvelta.1.gz" | grep 'EXIT STATUS' >/dev/null

echo "-- make package"
rm -f build/norvelta_*.deb
make package >/dev/null
deb=$(ls build/norvelta_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Depends):'
dpkg-deb -I "$deb" | grep '^ Depends: .*libc6' >/dev/null
dpkg-deb -c "$deb" > "$work/contents"
for f in ./usr/bin/norvelta ./usr/share/man/man1/norvelta.1.gz \
         ./usr/share/doc/norvelta/README.md ./usr/share/doc/norvelta/copyright \
         ./usr/share/doc/norvelta/changelog.gz ./usr/share/doc/norvelta/doc/norvelta-page.png \
         ./usr/share/doc/norvelta/doc/norvelta-page-phone.png; do
  grep -q " $f\$" "$work/contents" || { echo "missing from package: $f"; exit 1; }
done
# The compressed files carry no name or time stamp, so rebuilding gives the
# same bytes.
for f in build/norvelta.1.gz build/changelog.gz; do
  gzip -lv "$f" >/dev/null
  [ "$(od -An -tu4 -j4 -N4 "$f" | tr -d ' ')" = 0 ] || { echo "$f has a time stamp"; exit 1; }
done

echo "-- lintian $deb"
lintian --fail-on error,warning "$deb"

echo "-- hardening of the packaged binary"
dpkg-deb -x "$deb" "$work/deb"
bin="$work/deb/usr/bin/norvelta"
readelf -hW "$bin" | grep 'Type: *DYN' >/dev/null || { echo "not a position-independent executable"; exit 1; }
readelf -dW "$bin" | grep 'FLAGS_1.*NOW.*PIE\|FLAGS_1.*PIE.*NOW' >/dev/null || { echo "not bound at start (-z now)"; exit 1; }
readelf -lW "$bin" | grep GNU_RELRO >/dev/null || { echo "no read-only relocations (-z relro)"; exit 1; }
readelf -sW --dyn-syms "$bin" | grep '__stack_chk_fail' >/dev/null || { echo "no stack protector"; exit 1; }
readelf -sW --dyn-syms "$bin" | grep '__[a-z]*_chk@' >/dev/null || { echo "no fortified C library calls"; exit 1; }
echo "PIE, relro, bind now, stack protector and fortified calls present"

echo "-- no C++ runtime at run time"
# The program reads and prints its numbers with the C library and is linked
# as needed (CMakeLists.txt), so it loads libc alone and no start spends
# time loading libstdc++ (doc/performance.md). A C++ runtime here means that
# some change calls into it again.
needed=$(readelf -dW "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | paste -sd ' ')
depends=$(dpkg-deb -f "$deb" Depends)
if [[ " $needed" == *" libstdc++"* || " $needed" == *" libc++"* ]] ||
   ldd "$bin" | grep -q 'libstdc++\|libc++' || [[ "$depends" == *"libstdc++"* ]]; then
  echo "the program loads the C++ runtime again (NEEDED: $needed; Depends: $depends)."
  echo "It should call nothing in libstdc++: read and print numbers with the C library,"
  echo "allocate nothing, throw nothing. What it takes from the C++ runtime now:"
  readelf --dyn-syms -W "$bin" | grep -E '@(GLIBCXX|CXXABI)_' | awk '{print $8}' | c++filt
  exit 1
fi
echo "loads $needed alone; Depends: $depends"

echo "-- dpkg -i $deb"
dpkg -i "$deb" >/dev/null
/usr/bin/norvelta < "$session.in" | cmp - "$session.out"
MANWIDTH=80 man norvelta 2>/dev/null | grep 'EXIT STATUS' >/dev/null || man -w norvelta
dpkg -r norvelta >/dev/null
echo "installed binaries ran the session byte for byte"

echo "-- the Debian generator's tools are checked before the package is made"
tools=$(mktemp -d -p "$work")
ln -s "$(command -v dpkg-shlibdeps)" "$tools/"
if PATH=$tools "$(command -v cmake)" -DCPACK_GENERATOR=DEB -P cmake/cpack-project.cmake 2> "$work/checks"; then
  echo "cpack-project.cmake accepted a machine without file"; exit 1
fi
grep -q 'file not found: install file' "$work/checks" || { cat "$work/checks"; exit 1; }
rm "$tools/dpkg-shlibdeps"
ln -s "$(command -v file)" "$tools/"
if PATH=$tools "$(command -v cmake)" -DCPACK_GENERATOR=DEB -P cmake/cpack-project.cmake 2> "$work/checks"; then
  echo "cpack-project.cmake accepted a machine without dpkg-shlibdeps"; exit 1
fi
grep -q 'dpkg-shlibdeps not found: install dpkg-dev' "$work/checks" || { cat "$work/checks"; exit 1; }
echo "a missing file or dpkg-shlibdeps is named, with its package"

# The rest runs in a copy of the sources owned by an unprivileged user, who
# builds; root only installs and uninstalls, as with sudo.
builder=nobody
src=$work/src
chmod 755 "$work"
mkdir "$src"
git ls-files -z | xargs -0 cp --parents -t "$src"
chown -R "$builder" "$src"
as_builder() { (cd "$src" && runuser -u "$builder" -- env HOME="$src" "$@"); }

echo "-- make as $builder, then make install and make uninstall as root"
as_builder make CMAKE_FLAGS=-DBUILD_TESTING=OFF >/dev/null
stage=$work/root-stage
mkdir -p "$stage/opt/norvelta/bin"
echo kept > "$stage/opt/norvelta/bin/other"
make -C "$src" install DESTDIR="$stage" PREFIX=/opt/norvelta >/dev/null
"$stage/opt/norvelta/bin/norvelta" < "$session.in" | cmp - "$session.out"
foreign=$(find "$src/build" ! -user "$builder")
[ -z "$foreign" ] || { echo "make install as root left in build/:"; echo "$foreign"; exit 1; }
make -C "$src" uninstall DESTDIR="$stage" PREFIX=/opt/norvelta >/dev/null
left=$(cd "$stage" && find . -type f | sort)
[ "$left" = ./opt/norvelta/bin/other ] || { echo "make uninstall left or took:"; echo "$left"; exit 1; }
[ ! -e "$stage/opt/norvelta/share/doc/norvelta" ] || { echo "make uninstall left share/doc/norvelta"; exit 1; }
foreign=$(find "$src/build" ! -user "$builder")
[ -z "$foreign" ] || { echo "make uninstall as root left in build/:"; echo "$foreign"; exit 1; }
echo "build/ holds only $builder's files; uninstall took back every installed file and nothing else"

echo "-- two package builds, at different times and in different directories"
# Every time in a package: the ar members' and those of both tar archives.
deb_times() {
  {
    TZ=UTC ar tv "$1" | while read -r _ _ _ mon day time year _; do
      date -u -d "$mon $day $year $time" +%s
    done
    for part in --ctrl-tarfile --fsys-tarfile; do
      dpkg-deb "$part" "$1" | TZ=UTC tar -tv --full-time |
        while read -r _ _ _ day time _; do date -u -d "$day $time" +%s; done
    done
  } | sort -u | tr '\n' ' '
}
version=$(sed -n 's/^project(norvelta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Between releases (NEWS.md opens with its Unreleased notes) the version
# being made is dated as the release it follows, as its package is.
if [ "$(sed -n '/^## /{p;q}' NEWS.md)" = "## Unreleased" ]; then
  released=$(sed -n 's/^## [^ ]* (\([0-9-]*\)).*/\1/p' NEWS.md | head -n 1)
else
  released=$(sed -n "s/^## $version (\([0-9-]*\)).*/\1/p" NEWS.md)
fi
[ -n "$released" ] || { echo "NEWS.md has no heading for $version"; exit 1; }
# The manual page is the release's: a reader sees one date for it.
manual=$(sed -n '1s/^\.TH [^ ]* [^ ]* \([0-9-]*\) .*/\1/p' doc/norvelta.1)
[ "$manual" = "$released" ] ||
  { echo "doc/norvelta.1 is dated $manual, NEWS.md dates $version $released: give both one date"; exit 1; }
as_builder make package BUILD="$src/deb-one" CMAKE_FLAGS=-DBUILD_TESTING=OFF >/dev/null
# The second from another copy of the sources, whose files carry another time.
src2=$work/src2
mkdir "$src2"
git ls-files -z | xargs -0 cp --parents -t "$src2"
find "$src2" -type f -exec touch -d '2001-02-03 04:05:06' {} +
chown -R "$builder" "$src2"
(cd "$src2" && runuser -u "$builder" -- env HOME="$src2" make package BUILD=elsewhere/deb-two \
   CMAKE_FLAGS=-DBUILD_TESTING=OFF >/dev/null)
one=$(ls "$src/deb-one"/norvelta_*.deb)
two=$(ls "$src2/elsewhere/deb-two"/norvelta_*.deb)
cmp "$one" "$two"
times=$(deb_times "$one")
[ "$times" = "$(date -u -d "$released 00:00" +%s) " ] ||
  { echo "package times $times, not the release date $released"; exit 1; }
(cd "$src/deb-one" && runuser -u "$builder" -- env SOURCE_DATE_EPOCH=1800000000 cpack -G DEB >/dev/null)
times=$(deb_times "$one")
[ "$times" = "1800000000 " ] || { echo "package times $times, not SOURCE_DATE_EPOCH"; exit 1; }
echo "the same bytes from two builds, dated $released; SOURCE_DATE_EPOCH honoured"

echo "-- make bench BUILD=<absolute directory>, then make clean"
mkdir "$src/build-other" "$src/build-web"
as_builder make bench BUILD="$src/abs" CMAKE_FLAGS=-DBUILD_TESTING=OFF \
  BENCH_ARGS=--benchmark_min_time=0.001 > "$work/bench" 2>&1 ||
  { cat "$work/bench"; exit 1; }
grep -q "^BM_" "$work/bench" || { cat "$work/bench"; exit 1; }
as_builder make clean >/dev/null
as_builder make clean BUILD="$src/abs" >/dev/null
[ ! -e "$src/build" ] && [ ! -e "$src/abs" ] && [ ! -e "$src/abs-bench" ] &&
  [ ! -e "$src/build-web" ] || { echo "make clean left its own directories"; exit 1; }
[ -d "$src/build-other" ] || { echo "make clean removed build-other"; exit 1; }
echo "the benchmark ran from an absolute BUILD; make clean removed build, abs-bench and build-web, not build-other"

echo "-- a packager's _FORTIFY_SOURCE level is kept; level 2 where none is set"
fortify_levels() {  # prints the levels on the program's compile lines
  as_builder cmake -S . -B "$1" -DBUILD_TESTING=OFF -DNORVELTA_WERROR=ON "${@:2}" >/dev/null
  as_builder cmake --build "$1" --target norvelta -- VERBOSE=1 2>&1 |
    grep -o -- '-[DU]_FORTIFY_SOURCE[=0-9]*' | sort -u | tr '\n' ' '
}
levels=$(fortify_levels fortify3 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3)
[ "$levels" = "-D_FORTIFY_SOURCE=3 " ] || { echo "with the packager's level 3: $levels"; exit 1; }
levels=$(fortify_levels fortify-default -DCMAKE_BUILD_TYPE=Release)
[ "$levels" = "-D_FORTIFY_SOURCE=2 " ] || { echo "with no level set: $levels"; exit 1; }
echo "level 3 kept alone; level 2 added where none was set"

echo "-- -z relro and -z now only where the linker takes them"
# A compiler driver whose linker refuses -z: the build must still link.
cat > "$src/no-z-c++" <<'DRIVER'
#!/bin/sh
for a in "$@"; do
  case $a in -Wl,-z,*) echo "no-z-c++: unknown option $a" >&2; exit 1 ;; esac
done
exec c++ "$@"
DRIVER
chmod 755 "$src/no-z-c++"
as_builder cmake -S . -B no-z -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$src/no-z-c++" >/dev/null
as_builder cmake --build no-z --target norvelta >/dev/null
readelf -lW "$src/no-z/norvelta" >/dev/null
grep -q -- '-z,' "$src/no-z/CMakeFiles/norvelta.dir/link.txt" && { echo "-z passed to a linker without it"; exit 1; }
grep -q -- '-Wl,-z,relro -Wl,-z,now' "$src/fortify-default/CMakeFiles/norvelta.dir/link.txt" ||
  { echo "-z relro -z now missing where the linker takes them"; exit 1; }
echo "linked without -z where refused, with -z relro -z now where taken"

#!/usr/bin/env bash
# Installs into a staging directory and from the Debian package, and runs the
# installed binary on a piped session each time; checks the package with
# lintian and the binary's hardening with readelf. Needs a configured `build`
# and root (dpkg -i installs the package on this machine, dpkg -r removes it).
set -euo pipefail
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
  ./opt/norvelta/share/man/man1/norvelta.1.gz | diff - "$work/installed"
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
         ./usr/share/doc/norvelta/changelog.gz; do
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

echo "-- dpkg -i $deb"
dpkg -i "$deb" >/dev/null
/usr/bin/norvelta < "$session.in" | cmp - "$session.out"
MANWIDTH=80 man norvelta 2>/dev/null | grep 'EXIT STATUS' >/dev/null || man -w norvelta
dpkg -r norvelta >/dev/null
echo "installed binaries ran the session byte for byte"

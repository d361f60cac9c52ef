#!/usr/bin/env bash
# Installs into a staging directory and from the Debian package, and runs the
# installed binary on a piped session each time. Needs a configured `build`.
set -euo pipefail
cd "$(dirname "$0")/.."
session=tests/golden/typical
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- make install DESTDIR=$work/stage PREFIX=/opt/norvelta"
make install DESTDIR="$work/stage" PREFIX=/opt/norvelta >/dev/null
(cd "$work/stage" && find . -type f | sort) > "$work/installed"
cat "$work/installed"
printf './opt/norvelta/bin/norvelta\n./opt/norvelta/share/doc/norvelta/LICENSE\n./opt/norvelta/share/doc/norvelta/README.md\n./opt/norvelta/share/man/man1/norvelta.1\n' \
  | diff - "$work/installed"
"$work/stage/opt/norvelta/bin/norvelta" < "$session.in" | cmp - "$session.out"
MANWIDTH=80 man -l "$work/stage/opt/norvelta/share/man/man1/norvelta.1" | grep -q 'EXIT STATUS'

echo "-- make package"
rm -f build/norvelta_*.deb
make package >/dev/null
deb=$(ls build/norvelta_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Depends):'
dpkg-deb -I "$deb" | grep -q '^ Depends: .*libc6'
dpkg-deb -c "$deb" > "$work/contents"
for f in ./usr/bin/norvelta ./usr/share/man/man1/norvelta.1 \
         ./usr/share/doc/norvelta/README.md ./usr/share/doc/norvelta/LICENSE; do
  grep -q " $f\$" "$work/contents" || { echo "missing from package: $f"; exit 1; }
done

echo "-- dpkg -i $deb"
dpkg -i "$deb" >/dev/null
/usr/bin/norvelta < "$session.in" | cmp - "$session.out"
MANWIDTH=80 man norvelta 2>/dev/null | grep -q 'EXIT STATUS' || man -w norvelta
dpkg -r norvelta >/dev/null
echo "installed binaries ran the session byte for byte"

#!/bin/sh
# `cpack -G DEB` on a build makes vorn_VERSION_ARCH.deb, VERSION being what
# the built vorn's --version prints, with the program, the compressed manual
# page, both shells' completion, the copyright file and the change log, all
# under /usr, with complete control fields, and lintian finds no error in it.
# Skipped (77) without dpkg-shlibdeps, which the package's Depends comes from.
# Usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR
set -eu
cpack=$1
build=$2
source=$3
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps (dpkg-dev) is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "deb_test: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }

printed=$("$build/vorn" --version | head -n 1)
version=${printed#VORN V}
[ "$version" != "$printed" ] || fail "--version printed '$printed'"
deb="$scratch/vorn_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$scratch")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vorn ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), --version: $printed"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
field Maintainer | grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' || fail "Maintainer: $(field Maintainer)"
field Depends | grep -Eq '(^|, )libc6( |,|$)' || fail "Depends lacks libc6: $(field Depends)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
# A one-line synopsis, then a long description of its own.
[ "$(field Description | head -n 1)" = \
  "run several interactive shells on one terminal and switch among them" ] ||
  fail "synopsis: $(field Description | head -n 1)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
dpkg-deb --info "$deb" | grep -q ' md5sums' || fail "no md5sums in the control archive"
dpkg-deb --info "$deb" | grep -q ' postinst' || fail "no postinst in the control archive"

# Every file exactly where it belongs, nothing outside /usr.
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$scratch/files"
cat >"$scratch/expected" <<EOF
./usr/bin/vorn
./usr/share/bash-completion/completions/vorn
./usr/share/doc/vorn/changelog.gz
./usr/share/doc/vorn/copyright
./usr/share/man/man1/vorn.1.gz
./usr/share/zsh/vendor-completions/_vorn
EOF
diff -u "$scratch/expected" "$scratch/files" || fail "the files differ from those above"
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' &&
  fail "entries outside /usr"
dpkg-deb --contents "$deb" | grep -q '^-rwxr-xr-x root/root .* \./usr/bin/vorn$' ||
  fail "usr/bin/vorn is not an executable of root's"

# What is inside is what was built and written.
dpkg-deb --extract "$deb" "$scratch/root"
usr="$scratch/root/usr"
[ "$("$usr/bin/vorn" --version | head -n 1)" = "$printed" ] || fail "the packaged vorn does not run"
gzip -t "$usr/share/man/man1/vorn.1.gz" || fail "the manual page is not gzip"
gzip -dc "$usr/share/man/man1/vorn.1.gz" | cmp -s - "$source/vorn.1" || fail "the manual page differs"
gzip -dc "$usr/share/doc/vorn/changelog.gz" | head -n 1 | grep -q "^vorn ($version) " ||
  fail "the change log's first entry is not $version"
cmp -s "$usr/share/bash-completion/completions/vorn" "$source/packaging/completion/vorn.bash" ||
  fail "the bash completion differs"
cmp -s "$usr/share/zsh/vendor-completions/_vorn" "$source/packaging/completion/_vorn" ||
  fail "the zsh completion differs"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || { cat "$scratch/lintian"; fail "lintian"; }
fi

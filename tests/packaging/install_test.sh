#!/bin/sh
# `cmake --install` with a prefix and DESTDIR puts the program, its manual
# page, the shells' completion and its documents where the prefix says, under
# DESTDIR, and the installed program runs.
# Usage: install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR="$stage/dest" "$cmake" --install "$build" --prefix /opt/vorn >/dev/null
[ -x "$stage/dest/opt/vorn/bin/vorn" ] || fail "no bin/vorn under DESTDIR and the prefix"
for file in share/man/man1/vorn.1.gz share/bash-completion/completions/vorn \
    share/zsh/vendor-completions/_vorn share/doc/vorn/copyright share/doc/vorn/changelog.gz; do
  [ -f "$stage/dest/opt/vorn/$file" ] || fail "no $file"
done

# A user's own prefix, as in the README.
"$cmake" --install "$build" --prefix "$stage/home/.local" >/dev/null
bin="$stage/home/.local/bin/vorn"
[ -x "$bin" ] || fail "no bin/vorn under the prefix"
[ "$("$bin" --version | head -n 1)" = "VORN V5.2" ] || fail "the installed vorn does not run"
if command -v man >/dev/null; then
  found=$(MANPATH="$stage/home/.local/share/man" man -w vorn) || fail "man does not find vorn"
  [ "$found" = "$stage/home/.local/share/man/man1/vorn.1.gz" ] || fail "man finds $found"
else
  echo "install_test: man is not installed: whether man finds the page is not checked"
fi

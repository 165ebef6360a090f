#!/bin/sh
# The manual page renders without a single warning, with groff (as man uses
# it) and with mandoc's checker, whichever are installed; skipped (77) when
# neither is.
# Usage: manual_test.sh PAGE
set -u
page=$1
checked=0
status=0
if command -v groff >/dev/null; then
  checked=1
  out=$(LC_ALL=C groff -ww -z -b -man "$page" 2>&1)
  if [ -n "$out" ]; then echo "groff: $out"; status=1; fi
  if command -v man >/dev/null; then
    out=$(LC_ALL=C MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
    if [ -n "$out" ]; then echo "man: $out"; status=1; fi
  else
    echo "man is not installed: the page is not rendered by man"
  fi
fi
if command -v mandoc >/dev/null; then
  checked=1
  out=$(mandoc -T lint -W warning "$page" 2>&1)
  if [ -n "$out" ]; then echo "mandoc: $out"; status=1; fi
fi
[ $checked -eq 1 ] || { echo "neither groff nor mandoc is installed"; exit 77; }
exit $status

#!/bin/sh
# Installs the peers if they are missing, builds vorn and the benchmark in Release
# and runs it; any arguments go to the benchmark (e.g. --mb 5 --only vorn,direct).
set -eu
cd "$(dirname "$0")/.."

missing=
for tool in tmux screen dtach perf; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "installing tmux screen dtach linux-perf (missing:$missing)" >&2
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y tmux screen dtach
  # Counts vorn's system calls; without it that column says why it is empty.
  $sudo apt-get install -y linux-perf || echo "no perf: system calls will not be counted" >&2
fi

cmake -S . -B build-bench -DVORN_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target vorn_bench
# A vorn that does not build yet is reported by the benchmark as failed.
cmake --build build-bench -j"$(nproc)" --target vorn || {
  echo "vorn did not build: its rows will show failed" >&2
  rm -f build-bench/vorn
}
exec ./build-bench/vorn_bench "$@"

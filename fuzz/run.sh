#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 30)
# on its seed corpus. Findings are left as crash-* files in build-fuzz/ and
# make the script fail. New inputs the fuzzer finds go to a scratch folder,
# so the seed corpus in the repo only grows by hand.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

# Quiet when it builds; when it does not, everything configure and the build
# said is shown.
mkdir -p build-fuzz
log=build-fuzz/build.log
if ! { CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVORN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build-fuzz -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz/run.sh: the fuzz targets did not build (the output above is in $log)" >&2
  exit 1
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi

status=0
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target%_fuzz}"
  scratch="build-fuzz/corpus/${target%_fuzz}"
  mkdir -p "$scratch"
  echo "== $target: $seconds s"
  if ! (cd build-fuzz && "./$target" -max_total_time="$seconds" -print_final_stats=1 \
          -artifact_prefix="$target-" "corpus/${target%_fuzz}" "../$seeds" 2>"$target.log"); then
    status=1
    tail -40 "build-fuzz/$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "build-fuzz/$target.log" || true
done
exit $status

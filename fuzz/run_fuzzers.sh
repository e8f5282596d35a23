#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time,
# seeded from the regression inputs, the bundled samples, the test fixtures and
# (when present) the sample corpus. Failing inputs are left in
# build-fuzz/artifacts/ (inside the build tree, so they are never committed);
# minimise one with  build-fuzz/bin/<harness>_fuzz -minimize_crash=1 -runs=20000 <file>
# and add it to fuzz/regressions/<harness>/ under a name that says what it shows.
#   fuzz/run_fuzzers.sh [seconds-per-harness] [harness...]   (default 60, all)
# Exit status: 0 when no harness found anything, 1 when one did, 2 when the
# build failed.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
corpus=${QEL_CORPUS_DIR:-../shared/corpus}
build=build-fuzz
all=(json_reader json_pooled parse_auto roundtrip data_uri uri_screen accessor_read validate decode)
if [ $# -gt 0 ]; then harnesses=("$@"); else harnesses=("${all[@]}"); fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQEL_BUILD_FUZZ=ON \
    -DQEL_BUILD_BENCH=OFF -DQEL_BUILD_EXAMPLES=OFF -DQEL_BUILD_PROGRAMS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >"$log" 2>&1; then
  tail -40 "$log"
  echo "fuzz build: configuration failed"
  exit 2
fi
targets=()
for h in "${harnesses[@]}"; do [ -f fuzz/${h}_fuzz.cpp ] && targets+=(${h}_fuzz); done
if ! cmake --build $build --target "${targets[@]}" >"$log" 2>&1; then
  tail -40 "$log"
  echo "fuzz build: compilation failed"
  exit 2
fi

artifacts=$build/artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
status=0
for h in "${harnesses[@]}"; do
  exe=$build/bin/${h}_fuzz
  [ -x "$exe" ] || continue
  work=$build/fuzz-corpus/$h
  mkdir -p "$work"
  seeds=(fuzz/regressions/$h)
  case $h in
    json_reader|json_pooled|parse_auto|roundtrip|accessor_read|validate|decode)
      seeds+=(samples tests/fixtures)
      [ -d "$corpus/samples" ] && seeds+=("$corpus/samples");;
  esac
  echo "== $h: ${secs}s"
  # The exit status of the fuzzer is not used: what counts is whether it left a
  # failing input behind (crash, leak, timeout or out-of-memory).
  "$exe" "$work" "${seeds[@]}" -dict=fuzz/gltf.dict -max_total_time="$secs" \
      -max_len=262144 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/${h}-" >"$log" 2>&1 || true
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|Done)' "$log" || true
  found=$(find "$artifacts" -maxdepth 1 -type f \( -name "${h}-crash-*" -o -name "${h}-leak-*" \
            -o -name "${h}-timeout-*" -o -name "${h}-oom-*" \) | sort)
  if [ -n "$found" ]; then
    grep -E -A12 'ERROR|runtime error|models differ|failed:' "$log" | head -60 || true
    echo "$h found a failing input:"
    echo "$found"
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time,
# seeded from the regression inputs, the bundled samples, the test fixtures and
# (when present) the sample corpus. New crashes are left in fuzz/artifacts/.
#   fuzz/run_fuzzers.sh [seconds-per-harness]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
corpus=${QEL_CORPUS_DIR:-../shared/corpus}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQEL_BUILD_FUZZ=ON \
  -DQEL_BUILD_BENCH=OFF -DQEL_BUILD_EXAMPLES=OFF -DQEL_BUILD_PROGRAMS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
harnesses=(json_reader parse_auto roundtrip data_uri uri_screen accessor_read)
targets=()
for h in "${harnesses[@]}"; do [ -f fuzz/${h}_fuzz.cpp ] && targets+=(${h}_fuzz); done
cmake --build build-fuzz --target "${targets[@]}" >/dev/null
mkdir -p fuzz/artifacts
status=0
for h in "${harnesses[@]}"; do
  exe=build-fuzz/bin/${h}_fuzz
  [ -x "$exe" ] || continue
  work=build-fuzz/fuzz-corpus/$h
  mkdir -p "$work"
  seeds=(fuzz/regressions/$h)
  case $h in
    json_reader|parse_auto|roundtrip|accessor_read)
      seeds+=(samples tests/fixtures)
      [ -d "$corpus/samples" ] && seeds+=("$corpus/samples");;
  esac
  echo "== $h: ${secs}s"
  if ! "$exe" "$work" "${seeds[@]}" -dict=fuzz/gltf.dict -max_total_time="$secs" \
        -max_len=262144 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix=fuzz/artifacts/${h}- 2>&1 | grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Done)'; then
    :
  fi
  if ls fuzz/artifacts/${h}-* >/dev/null 2>&1; then
    echo "$h found a failing input (see fuzz/artifacts/)"
    status=1
  fi
done
exit $status
